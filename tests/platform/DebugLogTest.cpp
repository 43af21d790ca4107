#include "platform/DebugLog.h"

#include "platform/TraceLog.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

using namespace qalvo;
using namespace qalvo::test;

namespace {

const std::string kHeader55 =
    "============================\nProgram Started\nDebug Level: 5-5\n****************************\n";
const std::string kFooter55 =
    "****************************\nProgram Closed\nDebug Level: 5-5\n============================\n";

class DebugLogTest : public ::testing::Test {
protected:
    std::string logText() const { return ReadFile(settings.savePath() + "/debuglog.txt"); }
    // What the log holds between the header and the footer.
    std::string body(DebugLog& log)
    {
        log.Close();
        std::string text = logText();
        EXPECT_EQ(text.compare(0, kHeader55.size(), kHeader55), 0) << text;
        EXPECT_GE(text.size(), kHeader55.size() + kFooter55.size());
        EXPECT_EQ(text.substr(text.size() - kFooter55.size()), kFooter55) << text;
        return text.substr(kHeader55.size(), text.size() - kHeader55.size() - kFooter55.size());
    }
    TestSettings settings;
};

} // namespace

TEST_F(DebugLogTest, ScopeAndLineWithinTheLimits)
{
    DebugLog log(5, 5);
    std::string a = log.Start("A", 4);
    log.Write(a, "x", 2);
    log.Write(a, "y", 6); // above the line limit
    log.Write(a, "z", 5);
    log.Stop(a);
    EXPECT_EQ(body(log), "-Start-1-- A ----\n   0 - x\n   1 - z\n-Stop-1--- A ----\n");
}

TEST_F(DebugLogTest, CodesCarryNameDepthAndSequence)
{
    DebugLog log(5, 5);
    std::string a = log.Start("A", 1);
    std::string x = log.Start("X", 1);
    EXPECT_EQ(x.substr(0, 5), "X0002");
    EXPECT_EQ(x.size(), 9u);
    // The sequence grows by one per Start, across objects.
    unsigned first = std::stoul(a.substr(5), nullptr, 16);
    EXPECT_EQ(std::stoul(x.substr(5), nullptr, 16), first + 1);
    log.Stop(x);
    log.Stop(a);
}

TEST_F(DebugLogTest, LimitsZeroWriteOnlyHeaderAndFooter)
{
    DebugLog log;
    std::string a = log.Start("QalvoApp::OnInit", 4);
    log.Write(a, "Checking for Instance", 2);
    log.Stop(a);
    log.Close();
    EXPECT_EQ(logText(),
              "============================\nProgram Started\nDebug Level: 0-0\n****************************\n"
              "****************************\nProgram Closed\nDebug Level: 0-0\n============================\n");
}

TEST_F(DebugLogTest, StoppingAnOuterScopeUnwindsTheInnerOne)
{
    DebugLog log(5, 5);
    std::string a = log.Start("A", 4);
    std::string b = log.Start("B", 5);
    log.Stop(a);
    EXPECT_EQ(log.depth(), 0u);
    EXPECT_EQ(body(log), "-Start-1-- A ----\n-Start-2-- B ----\n"
                         "- Mismatched codes inCode ::" + a + ":: currentCode ::" + b + ":: ----\n"
                         "-Irregular Stop-2--- B ----\n-Stop-1--- A ----\n");
}

TEST_F(DebugLogTest, ActiveFlagStaysAfterAnActiveInnerScopeStops)
{
    DebugLog log(5, 5);
    std::string a = log.Start("A", 7);
    EXPECT_FALSE(log.active());
    std::string b = log.Start("B", 3);
    log.Stop(b);
    EXPECT_TRUE(log.active());
    log.Write(a, "still written", 1);
    log.Stop(a);
    EXPECT_FALSE(log.active());
    EXPECT_EQ(body(log), "-Start-2-- B ----\n-Stop-2--- B ----\n   0 - still written\n-Stop-1--- A ----\n");
}

TEST_F(DebugLogTest, UnknownCodesAndEmptyStacksWarnOnceAndAreIgnored)
{
    DebugLog log(5, 5);
    log.Write("nothing00010000", "lost", 1); // no scope open at all
    log.Stop("");
    std::string a = log.Start("AB", 1);
    log.Stop("A");                    // a part of the code is not the code
    log.Write(a.substr(0, 3), "lost", 1);
    log.Write(a, "kept", 1);
    EXPECT_EQ(log.depth(), 1u);
    log.Stop(a);
    EXPECT_EQ(body(log), "- No open scope has the code ::nothing00010000:: ----\n"
                         "- No open scope has the code :::: ----\n"
                         "-Start-1-- AB ----\n"
                         "- No open scope has the code ::A:: ----\n"
                         "- No open scope has the code ::" + a.substr(0, 3) + ":: ----\n"
                         "   0 - kept\n-Stop-1--- AB ----\n");
}

TEST_F(DebugLogTest, RunsAppendToTheDebugLogButTheTraceLogStartsAnew)
{
    for (int run = 0; run < 2; ++run) {
        DebugLog log(5, 5);
        log.Close();
        Write_tracelog("run " + std::to_string(run) + "\n");
        Write_tracelog("more\n");
        Close_tracelog(); // what the end of a process does
    }
    EXPECT_EQ(logText(), kHeader55 + kFooter55 + kHeader55 + kFooter55);
    EXPECT_EQ(ReadFile(settings.savePath() + "/tracelog.txt"), "run 1\nmore\n");
}

TEST(DebugLogNoFolder, UnwritableFolderLosesOutputSilently)
{
    TestSettings settings;
    ScopedEnv env("QALVO_SUITE_CONFIG", settings.file().c_str());
    WriteFile(settings.file(), "[Qalvo Suite]\nSavePath=/nonexistent/folder\nPath=/tmp\n");
    DebugLog log(5, 5);
    std::string a = log.Start("A", 1);
    log.Write(a, "x", 1);
    log.Stop(a);
    log.Close();
    Write_tracelog("x");
    Close_tracelog();
    EXPECT_FALSE(FileExists("/nonexistent/folder/debuglog.txt"));
}
