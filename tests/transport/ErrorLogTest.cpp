// "errorlog.txt" is opened once per process: this program holds only these cases.
#include "transport/ErrorLog.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

using namespace qalvo;
using qalvo::test::ReadFile;
using qalvo::test::TempDir;
using qalvo::test::WriteFile;

namespace {

// The folder the log was first written in, for the whole program.
TempDir& Folder()
{
    static TempDir dir;
    return dir;
}

std::string Log(const char* name = "errorlog.txt")
{
    return ReadFile(Folder() / name);
}

} // namespace

TEST(ErrorLog, FirstWriteEmptiesTheFileAndWritesTheBanner)
{
    TempDir& dir = Folder();
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    WriteFile(dir / "errorlog.txt", "left over from the last run\r\n");

    EXPECT_EQ(Write_errorlog("Put_line called: ATZ\r\n"), 22);
    ErrorLogSink sink;
    sink.Write("second\n");

    const std::string banner = "Qalvo OBD-II, J1939, & DAQ J2534 support DLL version 0.4b\n";
    EXPECT_EQ(banner.size(), 58u);
    // Lines end with LF alone; the carriage return of a command stays as sent.
    EXPECT_EQ(ReadFile(dir / "errorlog.txt"), banner + "Put_line called: ATZ\r\nsecond\n");

    // Still the same file after leaving the folder: opened once per process.
    ASSERT_EQ(chdir(old), 0);
    Write_errorlog("third\n");
    EXPECT_EQ(ReadFile(dir / "errorlog.txt"), banner + "Put_line called: ATZ\r\nsecond\nthird\n");
}

TEST(ErrorLog, ARunOfIdenticalTextsIsWrittenOnceWithItsCount)
{
    const std::string before = Log();
    for (int i = 0; i < 5; ++i)
        Write_errorlog_repeat("Read(88,1,0)\nReturning 0 messages\n");
    Write_errorlog_repeat("Read(88,1,100)\nReturning 0 messages\n");
    Write_errorlog("Write(88)\n");
    Write_errorlog_repeat("Read(88,1,0)\nReturning 0 messages\n");
    // A run still going is written by a flush.
    Flush_errorlog();
    EXPECT_EQ(Log().substr(before.size()),
              "Read(88,1,0)\nReturning 0 messages\n  (5 times in a row)\n"
              "Read(88,1,100)\nReturning 0 messages\n"
              "Write(88)\n"
              "Read(88,1,0)\nReturning 0 messages\n");
}

TEST(ErrorLog, AShortCycleOfTextsIsARunToo)
{
    // A host that polls an empty queue and asks why after each read.
    struct Case {
        std::vector<std::string> texts; // each "X" written as "X\n"
        std::string written;
    };
    const std::vector<Case> cases = {
        {{"R", "W", "R", "W", "R", "W", "R"}, "R\nW\n  (3 times in a row)\nR\n"},
        {{"R", "R", "W", "R", "W"}, "R\n  (2 times in a row)\nW\nR\nW\n"},
        {{"A", "B", "C", "A", "B", "C"}, "A\nB\nC\n  (2 times in a row)\n"},
        {{"A", "B", "C", "D", "E", "A"}, "A\nB\nC\nD\nE\nA\n"}, // no cycle: every text in order
    };
    for (const Case& c : cases) {
        const std::string before = Log();
        for (const std::string& t : c.texts)
            Write_errorlog_repeat(t + "\n");
        Flush_errorlog();
        EXPECT_EQ(Log().substr(before.size()), c.written);
    }
}

TEST(ErrorLog, WhileAFlusherRunsTextsReachTheFileWithinASecond)
{
    const std::size_t before = Log().size();
    {
        ErrorLogFlusher flusher;
        Write_errorlog("buffered line\n");
        Write_errorlog_repeat("empty read\n");
        Write_errorlog_repeat("empty read\n");
        // Nothing else is written meanwhile: the flusher's own second brings it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (Log().find("buffered line\n", before) == std::string::npos &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_NE(Log().find("buffered line\n", before), std::string::npos);
    }
    // Its end writes the rest, the run included.
    EXPECT_NE(Log().find("empty read\n  (2 times in a row)\n", before), std::string::npos);
}

// Last in this program: the log starts afresh from here on.
TEST(ErrorLog, AtItsLimitTheLogStartsAfreshAndKeepsOneOlderCopy)
{
    const std::string banner = kErrorLogBanner;
    Set_errorlog_limit(2000);
    std::string line(99, 'x');
    for (int i = 0; i < 100; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%03d", i);
        Write_errorlog(std::string(number) + line.substr(3) + "\n");
    }
    const std::string now = Log();
    const std::string old = Log("errorlog.old.txt");
    EXPECT_LE(now.size(), 2000u);
    EXPECT_LE(old.size(), 2000u);
    EXPECT_EQ(now.rfind(banner, 0), 0u);
    EXPECT_EQ(old.rfind(banner, 0), 0u);
    // The newest lines are in the log, the ones just before them in the older copy.
    EXPECT_NE(now.find("099x"), std::string::npos);
    const std::size_t first = std::stoul(now.substr(banner.size(), 3));
    EXPECT_NE(old.find((first < 11 ? "0" : "") + std::to_string(first - 1) + "x"), std::string::npos) << first;
    // No older copy beyond the one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Folder().path()), std::filesystem::directory_iterator()), 2);
}
