// The command-line walk: rate switch, database switches, file names, and the
// statuses that stop it.
#include "shell/BatchConversion.h"

#include "parameters/OBDData.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

using namespace qalvo;

namespace {

class RecordingTargets : public BatchTargets {
public:
    int loadCan1Database(const std::string& path) override
    {
        calls.push_back("db1 " + path);
        return db1Result;
    }
    int loadCan2Database(const std::string& path) override
    {
        calls.push_back("db2 " + path);
        return 0;
    }
    bool ConvertRecordFile(const std::string& in, const std::string& out, const std::string& rate,
                           bool quiet) override
    {
        calls.push_back("qrd " + in + " " + out + " rate=" + rate + (quiet ? " quiet" : ""));
        if (in == throwOn)
            throw -2100;
        return false;  // not looked at
    }
    void ConvertAccFile(const std::string& in, const std::string& out) override
    {
        calls.push_back("acc " + in + " " + out);
    }
    std::vector<std::string> calls;
    int db1Result = 0;
    std::string throwOn;
};

struct WalkCase {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> calls;
};

} // namespace

TEST(BatchConversion, WalksTheArgumentsInOrder)
{
    const WalkCase cases[] = {
        {{"a.qrd"}, 0, {"qrd a.qrd a.csv rate=0"}},
        {{"a.b.QrD"}, 0, {"qrd a.b.QrD a.b.csv rate=0"}},
        {{"x.acc}y.csv"}, 0, {"acc x.acc y.csv"}},
        {{"f.LOG"}, 0, {"acc f.LOG f.csv"}},  // no text-log branch on the command line
        {{"in}out"}, -1, {}},
        {{"-r100", "a.qrd", "b.qrd", "-r", "c.qrd", "-rate9r50", "d.qrd"},
         0,
         {"qrd a.qrd a.csv rate=100", "qrd b.qrd b.csv rate=100", "qrd c.qrd c.csv rate=",
          "qrd d.qrd d.csv rate=50"}},
        {{"-d1", "db.dbc", "a.qrd"}, 0, {"db1 db.dbc", "qrd a.qrd a.csv rate=0"}},
        {{"-d2", "two.dbc", "-d1x", "one"}, 0, {"db2 two.dbc", "db1 one"}},
        {{"a.qrd", "-d1"}, -2001, {"qrd a.qrd a.csv rate=0"}},
        {{"a.qrd", "-d2"}, -2001, {"qrd a.qrd a.csv rate=0"}},
        {{"-d3", "x.dbc", "a.qrd"}, -2001, {}},
        {{"a.qrd", "nodot", "b.qrd"}, -1, {"qrd a.qrd a.csv rate=0"}},
        {{}, 0, {}},
    };
    for (const auto& c : cases) {
        RecordingTargets targets;
        std::string shown;
        for (const auto& a : c.args)
            shown += a + " ";
        EXPECT_EQ(RunBatchConversion(c.args, targets), c.status) << shown;
        EXPECT_EQ(targets.calls, c.calls) << shown;
    }
}

TEST(BatchConversion, DatabaseFailureAndThrownCodesStopTheRun)
{
    RecordingTargets failing;
    failing.db1Result = -5;
    EXPECT_EQ(RunBatchConversion({"-d1", "bad.dbc", "a.qrd"}, failing), -5);
    EXPECT_EQ(failing.calls, std::vector<std::string>{"db1 bad.dbc"});

    RecordingTargets throwing;
    throwing.throwOn = "b.qrd";
    EXPECT_EQ(RunBatchConversion({"a.qrd", "b.qrd", "c.qrd"}, throwing), -2100);
    EXPECT_EQ(throwing.calls.size(), 2u);
}

TEST(BatchConversion, SplitsFileArguments)
{
    const BatchFile noOutputName = SplitFileArgument("a}b}c.QRD");
    EXPECT_EQ(noOutputName.input, "a}b");   // the last "}" separates
    EXPECT_EQ(noOutputName.output, "c.QRD");
    EXPECT_FALSE(noOutputName.recordFile);  // the input's extension decides

    const BatchFile qrd = SplitFileArgument("/card/x.qrd}/out/y.csv");
    EXPECT_EQ(qrd.input, "/card/x.qrd");
    EXPECT_EQ(qrd.output, "/out/y.csv");
    EXPECT_TRUE(qrd.recordFile);
    EXPECT_FALSE(SplitFileArgument("x.qrdx").recordFile);
}

TEST(BatchConversion, RegistryTargetsRunTheRealConverters)
{
    qalvo::test::TestSettings settings;
    qalvo::test::RecordingDialogs dialogs;
    OBDData registry(true);
    RegistryBatchTargets targets(registry);
    const std::string input = settings / "drive.ACC";
    qalvo::test::WriteFile(input, "Logger 1\r\nStart\r\n");
    targets.ConvertAccFile(input, settings / "drive.csv");
    EXPECT_EQ(qalvo::test::ReadFile(settings / "drive.csv").rfind("Logger 1\r\nStart\r\n", 0), 0u);
    EXPECT_FALSE(targets.ConvertRecordFile(settings / "missing.qrd", settings / "missing.csv", "0", false));
}
