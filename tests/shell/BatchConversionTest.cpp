// The command-line walk: rate switch, database switches, file names by their
// kind, what it says about each file, and the statuses that end it.
#include "shell/BatchConversion.h"

#include "parameters/OBDData.h"
#include "platform/Dialogs.h"
#include "shell/AppStartup.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

using namespace qalvo;

namespace {

// Fake converters that record each call as one text line and raise dialogs, failures, skips or a
// thrown status for configured file names. This shows how RunBatchConversion folds those into its
// report lines and exit status.
class RecordingTargets : public BatchTargets {
public:
    int loadCan1Database(const std::string& path) override
    {
        calls.push_back("db1 " + path);
        // A non-zero db1Result shows a dialog first, which the run turns into a database-failure
        // line.
        if (db1Result != 0)
            dialogs().Message("Could not open file", "Message");
        return db1Result;
    }
    int loadCan2Database(const std::string& path) override
    {
        calls.push_back("db2 " + path);
        // fd.dbc loads with status 0 but shows a note, which the run passes on under the file's
        // name.
        if (path == "fd.dbc")
            dialogs().Message("Signals the logger cannot record:\nFd.Far", "Message");
        return 0;
    }
    bool ConvertRecordFile(const std::string& in, const std::string& out, const std::string& rate, bool quiet,
                           ConversionReport& report) override
    {
        calls.push_back("qrd " + in + " " + out + " rate=" + rate + (quiet ? " quiet" : ""));
        // Throws a bare int; the run ends with that int as its status and converts no later file.
        if (in == throwOn)
            throw -2100;
        if (in == warnOn)
            dialogs().Message("File version newer than postprocesser.\nMay cause errors in postprocess", "Message");
        if (in == "other.qrd")
            dialogs().Message("Warning: data file does not match loaded DB++ file\nSome rows may not be processed",
                              "Message");
        return result(in, report);
    }
    bool ConvertAccFile(const std::string& in, const std::string& out, ConversionReport& report) override
    {
        calls.push_back("acc " + in + " " + out);
        // The repeated 1/4 update is printed once in the terminal test, and 3/4 shows as 75%.
        if (report.progress) {
            report.progress->Update(1, 4);
            report.progress->Update(1, 4);
            report.progress->Update(3, 4);
        }
        return result(in, report);
    }
    bool ConvertLogFile(const std::string& in, const std::string& out, ConversionReport& report) override
    {
        calls.push_back("log " + in + " " + out);
        return result(in, report);
    }
    // Failure sets problem and returns false. A skip sets skipped as well and also returns false.
    // Any other file succeeds.
    bool result(const std::string& in, ConversionReport& report)
    {
        if (failing.count(in)) {
            // What a converter shows is folded into the one line of the file.
            dialogs().Message("Unable to open file!", "Message");
            report.problem = "cannot open " + in;
            return false;
        }
        if (in == skipOn) {
            report.skipped = true;
            report.problem = "needs the chooser";
            return false;
        }
        return true;
    }
    std::vector<std::string> calls;
    int db1Result = 0;
    std::string throwOn, warnOn, skipOn;
    std::set<std::string> failing;
};

struct WalkCase {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> calls;
};

} // namespace

TEST(BatchConversion, WalksTheArgumentsInOrder)
{
    // Outputs replace .qrd with .csv, while .ACC and .LOG keep their extension, uppercased, before
    // .csv. Database switches load in argument order. A bad argument stops the walk with the files
    // before it converted, e.g. "nodot" leaves b.qrd untouched.
    const WalkCase cases[] = {
        {{"a.qrd"}, 0, {"qrd a.qrd a.csv rate=0"}},
        {{"a.b.QrD"}, 0, {"qrd a.b.QrD a.b.csv rate=0"}},
        {{"x.acc}y.csv"}, 0, {"acc x.acc y.csv"}},
        {{"f.LOG"}, 0, {"log f.LOG fLOG.csv"}},  // by its kind, as the window does
        // One trip's three files give three outputs, named as the window names them.
        {{"trip.qrd", "trip.ACC", "dir.x/trip.LOG"},
         0,
         {"qrd trip.qrd trip.csv rate=0", "acc trip.ACC tripACC.csv", "log dir.x/trip.LOG dir.x/tripLOG.csv"}},
        // An output an earlier file wrote is not written again, however it is spelled.
        {{"a.qrd", "./a.qrd", "b.ACC}sub/../a.csv"}, kExitNotAllConverted, {"qrd a.qrd a.csv rate=0"}},
        // A rate is a number; "--" ends the switches.
        {{"-r5.qrd"}, -1, {}},
        {{"-r1e3", "a.qrd"}, -1, {}},
        {{"-r7", "--", "-r5.qrd", "-d1.ACC"}, 0, {"qrd -r5.qrd -r5.csv rate=7", "acc -d1.ACC -d1ACC.csv"}},
        {{"--", "-d3"}, -1, {}},
        {{"-r100"}, -1, {}},  // no file to convert
        {{"notes.txt", "a.qrd"}, kExitNotAllConverted, {"qrd a.qrd a.csv rate=0"}},
        {{"in}out"}, -1, {}},
        {{"-r100", "a.qrd", "b.qrd", "-r", "c.qrd", "-rate9r50", "d.qrd"},
         0,
         {"qrd a.qrd a.csv rate=100", "qrd b.qrd b.csv rate=100", "qrd c.qrd c.csv rate=",
          "qrd d.qrd d.csv rate=50"}},
        {{"-d1", "db.dbc", "a.qrd"}, 0, {"db1 db.dbc", "qrd a.qrd a.csv rate=0"}},
        {{"-d2", "two.dbc", "-d1x", "one", "a.qrd"}, 0, {"db2 two.dbc", "db1 one", "qrd a.qrd a.csv rate=0"}},
        {{"a.qrd", "-d1"}, -2001, {"qrd a.qrd a.csv rate=0"}},
        {{"a.qrd", "-d2"}, -2001, {"qrd a.qrd a.csv rate=0"}},
        {{"-d3", "x.dbc", "a.qrd"}, -2001, {}},
        {{"a.qrd", "nodot", "b.qrd"}, -1, {"qrd a.qrd a.csv rate=0"}},
        {{}, -1, {}},
    };
    for (const auto& c : cases) {
        // A fresh fake per case keeps call lists from carrying over.
        RecordingTargets targets;
        std::ostringstream messages;
        std::string shown;
        for (const auto& a : c.args)
            shown += a + " ";
        EXPECT_EQ(RunBatchConversion(c.args, targets, messages), c.status) << shown;
        EXPECT_EQ(targets.calls, c.calls) << shown;
    }
}

TEST(BatchConversion, EachFailedFileIsNamedOnceAndTheLastLineCounts)
{
    qalvo::test::RecordingDialogs dialogs;
    const struct {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string messages;
    } cases[] = {
        {"all converted", {"a.qrd", "b.ACC"}, kExitDone, "2 converted, 0 failed, 0 skipped\n"},
        {"failed and skipped",
         {"bad.qrd", "a.qrd", "chooser.qrd", "x.csv", "bad.LOG"},
         kExitNotAllConverted,
         "qalvosuite: bad.qrd: cannot open bad.qrd\n"
         "qalvosuite: chooser.qrd: skipped: needs the chooser\n"
         "qalvosuite: x.csv: skipped: not a recorded file (.qrd, .ACC or .LOG)\n"
         "qalvosuite: bad.LOG: cannot open bad.LOG\n"
         "1 converted, 2 failed, 2 skipped\n"},
        {"a warning",
         {"old.qrd", "a.qrd"},
         kExitConvertedWithWarnings,
         "qalvosuite: old.qrd: warning: File version newer than postprocesser.\nMay cause errors in postprocess\n"
         "2 converted, 0 failed, 0 skipped\n"},
        {"a warning that says so itself",
         {"other.qrd"},
         kExitConvertedWithWarnings,
         "qalvosuite: other.qrd: warning: data file does not match loaded DB++ file\nSome rows may not be processed\n"
         "1 converted, 0 failed, 0 skipped\n"},
        {"database",
         {"a.qrd", "-d1", "none.dbc", "b.qrd"},
         kExitDatabaseFailed,
         "qalvosuite: none.dbc: the CAN database did not load: Could not open file\n"
         "1 converted, 0 failed, 0 skipped\n"},
        {"database with a message",
         {"-d2", "fd.dbc", "a.qrd"},
         kExitDone,
         "qalvosuite: fd.dbc: Signals the logger cannot record:\nFd.Far\n1 converted, 0 failed, 0 skipped\n"},
        {"unusable argument",
         {"a.qrd", "--helpme", "b.qrd"},
         kExitNoFullStop,
         "qalvosuite: cannot use the argument \"--helpme\": a file name with its extension is expected\n" +
             std::string(kBatchUsage) + "\n1 converted, 0 failed, 0 skipped\n"},
        {"switch without its file",
         {"-d2"},
         kExitBadDebugSwitch,
         "qalvosuite: the switch -d2 needs a CAN database file after it\n" + std::string(kBatchUsage) +
             "\n0 converted, 0 failed, 0 skipped\n"},
        {"output written before",
         {"a.qrd", "a.qrd}b.csv", "b.LOG}b.csv"},
         kExitNotAllConverted,
         "qalvosuite: b.LOG: not converted: its output b.csv was written by an earlier file of this run\n"
         "2 converted, 1 failed, 0 skipped\n"},
        {"bad rate",
         {"a.qrd", "-r5.qrd"},
         kExitNoFullStop,
         "qalvosuite: the rate of -r5.qrd is no number of milliseconds; a file named so goes after --\n" +
             std::string(kBatchUsage) + "\n1 converted, 0 failed, 0 skipped\n"},
        {"no file",
         {"-r5"},
         kExitNoFullStop,
         "qalvosuite: no file to convert\n" + std::string(kBatchUsage) + "\n0 converted, 0 failed, 0 skipped\n"},
        {"thrown code",
         {"a.qrd", "throw.qrd", "c.qrd"},
         -2100,
         "qalvosuite: stopped with status -2100\n1 converted, 0 failed, 0 skipped\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingTargets targets;
        targets.failing = {"bad.qrd", "bad.LOG"};
        targets.skipOn = "chooser.qrd";
        targets.warnOn = "old.qrd";
        targets.throwOn = "throw.qrd";
        // db1Result is -1 in every case, so any -d1 load fails.
        targets.db1Result = -1;
        std::ostringstream messages;
        EXPECT_EQ(RunBatchConversion(c.args, targets, messages), c.status);
        EXPECT_EQ(messages.str(), c.messages);
    }
    // Dialogs raised during conversion are captured by the run and never reach the recorder.
    EXPECT_TRUE(dialogs.records.empty()) << "messages during a file are the batch's own";
}

TEST(BatchConversion, ProgressLineOnATerminalOnly)
{
    RecordingTargets targets;
    targets.failing = {"bad.ACC"};
    std::ostringstream terminal, file;
    EXPECT_EQ(RunBatchConversion({"a.ACC", "bad.ACC"}, targets, terminal, true), kExitNotAllConverted);
    // The wipe is a carriage return, spaces as long as the last progress text, then another
    // carriage return, so the failure line overwrites it cleanly.
    const std::string wipe = "\r" + std::string(std::string("qalvosuite: bad.ACC: 75%").size(), ' ') + "\r";
    // "qalvosuite: a.ACC: 75%" is 22 characters, hence 22 spaces to clear it after a success.
    EXPECT_EQ(terminal.str(), "\rqalvosuite: a.ACC: 25%\rqalvosuite: a.ACC: 75%\r" + std::string(22, ' ') +
                                  "\r\rqalvosuite: bad.ACC: 25%\rqalvosuite: bad.ACC: 75%" + wipe +
                                  "qalvosuite: bad.ACC: cannot open bad.ACC\n1 converted, 1 failed, 0 skipped\n");
    // Without a terminal no progress is written, only the counts line.
    EXPECT_EQ(RunBatchConversion({"a.ACC"}, targets, file, false), kExitDone);
    EXPECT_EQ(file.str(), "1 converted, 0 failed, 0 skipped\n");
}

TEST(BatchConversion, SplitsFileArguments)
{
    // The last "}" splits input from output, and the kind comes from the input, here "a}b" with no
    // extension.
    const BatchFile noOutputName = SplitFileArgument("a}b}c.QRD");
    EXPECT_EQ(noOutputName.input, "a}b");   // the last "}" separates
    EXPECT_EQ(noOutputName.output, "c.QRD");
    EXPECT_EQ(noOutputName.kind, FileKind::Other);  // the input's extension decides

    const BatchFile qrd = SplitFileArgument("/card/x.qrd}/out/y.csv");
    EXPECT_EQ(qrd.input, "/card/x.qrd");
    EXPECT_EQ(qrd.output, "/out/y.csv");
    EXPECT_EQ(qrd.kind, FileKind::Record);
    EXPECT_EQ(SplitFileArgument("x.qrdx").kind, FileKind::Other);
    EXPECT_EQ(SplitFileArgument("d.Acc").kind, FileKind::Accelerometer);
    EXPECT_EQ(SplitFileArgument("d.log").kind, FileKind::TextLog);
    // Without an explicit output, the examples give "notes.csv" for "notes.v1/readme" and keep
    // "/card.d/" for TRIP.Acc.
    EXPECT_EQ(SplitFileArgument("notes.v1/readme").output, "notes.csv");  // skipped, named as before
    EXPECT_EQ(SplitFileArgument("/card.d/TRIP.Acc").output, "/card.d/TRIPACC.csv");
}

TEST(BatchConversion, RegistryTargetsRunTheRealConverters)
{
    qalvo::test::TestSettings settings;
    qalvo::test::RecordingDialogs dialogs;
    OBDData registry(true);
    // RegistryBatchTargets runs the registry's converters on real files instead of recording
    // calls.
    RegistryBatchTargets targets(registry);
    ConversionReport report;
    qalvo::test::WriteFile(settings / "drive.LOG", "1 18FFCD00 01\n");
    EXPECT_TRUE(targets.ConvertLogFile(settings / "drive.LOG", settings / "drive.csv", report)) << report.problem;
    // One log line converts to a header row and one data row, both ending in CRLF.
    EXPECT_EQ(qalvo::test::ReadFile(settings / "drive.csv"), "Time (s),Raw Data For PGN 0FFCD,\r\n1,01FFFFFFFFFFFFFF,\r\n");
    // The accelerometer converter rejects a text log, and a missing record file reports "cannot
    // open".
    EXPECT_FALSE(targets.ConvertAccFile(settings / "drive.LOG", settings / "acc.csv", report));
    EXPECT_FALSE(targets.ConvertRecordFile(settings / "missing.qrd", settings / "missing.csv", "0", false, report));
    EXPECT_NE(report.problem.find("cannot open"), std::string::npos) << report.problem;
}
