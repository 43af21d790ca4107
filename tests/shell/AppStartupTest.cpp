// Start-up's headless steps: the command-line mode, the settings checks and
// their exit statuses, the debug log per mode, and the registry's failure.
#include "shell/AppStartup.h"

#include "parameters/OBDData.h"
#include "platform/DebugLog.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace qalvo;
using qalvo::test::RecordingDialogs;
using qalvo::test::ScopedEnv;
using qalvo::test::TempDir;
using qalvo::test::TestSettings;
using qalvo::test::WriteFile;

// A lone -d, -d1 or -debug starts the tray in debug mode. Any other argument gives Batch,
// including -d1 followed by a file, an empty string and "x-d"; no arguments gives the plain tray.
TEST(ClassifyArguments, ModeFromTheRawArguments)
{
    struct Case {
        std::vector<std::string> args;
        LaunchMode mode;
    };
    const Case cases[] = {
        {{}, LaunchMode::Tray},
        {{"-d"}, LaunchMode::TrayDebug},
        {{"-d1"}, LaunchMode::TrayDebug},      // a lone database switch is the debug switch
        {{"-debug"}, LaunchMode::TrayDebug},
        {{"-d1", "db.dbc"}, LaunchMode::Batch},
        {{"-d"}, LaunchMode::TrayDebug},
        {{"-r100"}, LaunchMode::Batch},
        {{"a.qrd"}, LaunchMode::Batch},
        {{"nodot"}, LaunchMode::Batch},
        {{""}, LaunchMode::Batch},
        {{"x-d"}, LaunchMode::Batch},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyArguments(c.args), c.mode) << (c.args.empty() ? "(none)" : c.args[0]);
}

// Each test gets its own settings file and save path from TestSettings, and RecordingDialogs
// captures every dialog in place of showing it.
class StartupSettings : public ::testing::Test {
protected:
    TestSettings settings;
    RecordingDialogs dialogs;

    void writeSettings(const std::string& body)
    {
        // Every body is written under the "[Qalvo Suite]" section header, which the checks read.
        WriteFile(settings.file(), "[Qalvo Suite]\n" + body);
    }
    int check()
    {
        // Built with no arguments, so only the settings checks run, in tray mode.
        AppStartup startup({});
        const bool ok = startup.CheckSettings();
        // The boolean result must agree with exitStatus, and the checks alone must never open the
        // debug log.
        EXPECT_EQ(ok, startup.exitStatus == kStartupRunning);
        EXPECT_EQ(debugLog, nullptr) << "no debug log before the checks pass";
        return startup.exitStatus;
    }
};

TEST_F(StartupSettings, ValidSettingsPassWithoutAnyDialog)
{
    EXPECT_EQ(check(), kStartupRunning);
    EXPECT_TRUE(dialogs.records.empty());
}

TEST_F(StartupSettings, MissingFileNamesTheCommandThatCreatesIt)
{
    // No settings file, also no folder for it: one message, no call for a re-install.
    for (const std::string& absent : {settings / "absent.ini", settings / "no/folder/settings.ini"}) {
        dialogs.records.clear();
        // QALVO_SUITE_CONFIG points start-up at the absent path for this iteration only. A missing
        // parent folder gives the same status and message as a missing file.
        ScopedEnv env("QALVO_SUITE_CONFIG", absent.c_str());
        EXPECT_EQ(check(), kExitNoSavePath);
        EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Error: there is no settings file " + absent +
                                                               ".\nRun qalvosuite-setup to create it, then start "
                                                               "QalvoSuite again."});
    }
}

// A settings file that is there but cannot be read: re-installing would
// not help, so the file is named with the reason.
TEST_F(StartupSettings, UnreadableFileIsNamedWithTheReason)
{
    // The settings file is replaced by a directory of the same name, so it exists but reading it
    // fails with "Is a directory".
    std::remove(settings.file().c_str());
    qalvo::test::MakeDirs(settings.file());
    EXPECT_EQ(check(), kExitNoSavePath);
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{"Error: cannot read the settings file " + settings.file() + ": Is a directory."});
    ::rmdir(settings.file().c_str());

    if (::geteuid() == 0)
        return;  // root reads every file
    // Valid contents are written first, so the only failure left is the mode-0 permission set
    // next.
    writeSettings("SavePath=" + settings.savePath() + "\nPath=/tmp\n");
    ::chmod(settings.file().c_str(), 0);
    dialogs.records.clear();
    EXPECT_EQ(check(), kExitNoSavePath);
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Error: cannot read the settings file " +
                                                           settings.file() + ": Permission denied."});
}

TEST_F(StartupSettings, EmptyOrMissingValuesEndWithTheirStatus)
{
    struct Case {
        std::string body;
        int status;
        std::string message;
    };
    // SavePath is checked before Path, and an empty value counts as missing; each case ends with
    // one "Message" dialog and its own status.
    const Case cases[] = {
        {"Path=/tmp\n", kExitNoSavePath, "Error, no SavePath variable, exiting."},
        {"SavePath=\nPath=/tmp\n", kExitNoSavePath, "Error, no SavePath variable, exiting."},
        {"SavePath=" + settings.savePath() + "\n", kExitNoPath, "Error, no Path variable, exiting."},
        {"SavePath=" + settings.savePath() + "\nPath=\n", kExitNoPath, "Error, no Path variable, exiting."},
    };
    for (const auto& c : cases) {
        dialogs.records.clear();
        writeSettings(c.body);
        EXPECT_EQ(check(), c.status) << c.body;
        ASSERT_EQ(dialogs.messages().size(), 1u) << c.body;
        EXPECT_EQ(dialogs.records[0].text, c.message);
        EXPECT_EQ(dialogs.records[0].caption, "Message");
    }
}

TEST_F(StartupSettings, SavePathThatIsNoFolderAsksForOneAndStoresIt)
{
    WriteFile(settings / "plain", "x");
    // A SavePath naming a plain file or a missing folder opens a folder dialog. With no answer
    // queued in dialogs.paths, the dialog counts as cancelled.
    for (const std::string& bad : {settings / "plain", settings / "missing"}) {
        writeSettings("SavePath=" + bad + "\nPath=/tmp\n");
        dialogs.records.clear();
        EXPECT_EQ(check(), kExitFolderCancelled) << bad;
        ASSERT_EQ(dialogs.records.size(), 1u);
        EXPECT_EQ(dialogs.records[0].kind, "folder");
        EXPECT_EQ(dialogs.records[0].text, "Invalid Save Path, Select New Save Path");
    }

    // Chosen: stored, and start-up goes on to the "Path" check.
    writeSettings("SavePath=" + settings / "missing" + "\n");
    // The queued path is what the folder dialog returns. It is written back into the settings
    // file, and the absent Path then ends start-up with kExitNoPath.
    dialogs.paths.push_back(settings.savePath());
    EXPECT_EQ(check(), kExitNoPath);
    EXPECT_NE(qalvo::test::ReadFile(settings.file()).find("SavePath=" + settings.savePath()), std::string::npos);
}

TEST_F(StartupSettings, DebugLogLimitsFollowTheMode)
{
    struct Case {
        std::vector<std::string> args;
        int limit;
    };
    // Tray and batch runs limit the debug log to 0; the -d1 debug switch raises both limits to 5.
    const Case cases[] = {{{}, 0}, {{"-d1"}, 5}, {{"a.qrd"}, 0}};
    for (const auto& c : cases) {
        AppStartup startup(c.args);
        ASSERT_TRUE(startup.CheckSettings());
        startup.StartDebugLog();
        ASSERT_NE(debugLog, nullptr);
        EXPECT_EQ(debugLog->scopeLimit(), c.limit);
        EXPECT_EQ(debugLog->lineLimit(), c.limit);
        // StartDebugLog opens one start-up scope; a second StopScope must not close below depth 0.
        EXPECT_EQ(debugLog->depth(), 1u) << "the start-up scope is open";
        startup.StopScope();
        startup.StopScope();  // once only
        EXPECT_EQ(debugLog->depth(), 0u);
        // Shutdown destroys the log and clears debugLog; the file it leaves records "Program
        // Closed".
        startup.Shutdown();
        EXPECT_EQ(debugLog, nullptr);
    }
    // The debug log is written to debuglog.txt inside the save path.
    const std::string log = qalvo::test::ReadFile(settings.savePath() + "/debuglog.txt");
    EXPECT_NE(log.find("Program Closed"), std::string::npos);
}

TEST_F(StartupSettings, TableFileFailureBecomesTheExitStatus)
{
    TempDir emptyData;
    // An empty data folder makes the first table file missing, in both tray and batch mode.
    ScopedEnv data("QALVO_DATA_DIR", emptyData.path().c_str());
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"a.qrd"}}) {
        AppStartup startup(args);
        ASSERT_TRUE(startup.CheckSettings());
        startup.StartDebugLog();
        // The tray creates the registry itself; the batch path reaches the same failure through
        // RunBatch.
        if (args.empty())
            EXPECT_FALSE(startup.CreateRegistry());
        else
            startup.RunBatch();
        EXPECT_EQ(startup.exitStatus, -3003);
        // The failed registry is never published through obdData.
        EXPECT_EQ(obdData, nullptr);
        // The first table file that is missing is named.
        ASSERT_EQ(dialogs.messages().size(), 1u);
        const std::string said = dialogs.messages()[0];
        // The message must start with the folder path and name a .dat file that was not found.
        EXPECT_EQ(said.rfind("Error: cannot read the parameter table file " + emptyData.path() + "/", 0), 0u) << said;
        EXPECT_NE(said.find(".dat: No such file or directory."), std::string::npos) << said;
        dialogs.records.clear();
    }
    // Without the folder, the folder is named, once.
    const std::string gone = emptyData / "gone";
    // A data folder that does not exist is reported as a folder, with a single message instead of
    // one per table.
    ScopedEnv noFolder("QALVO_DATA_DIR", gone.c_str());
    AppStartup startup({});
    ASSERT_TRUE(startup.CheckSettings());
    EXPECT_FALSE(startup.CreateRegistry());
    EXPECT_EQ(startup.exitStatus, -3003);
    EXPECT_EQ(dialogs.messages(),
              std::vector<std::string>{"Error: there is no folder of parameter tables at " + gone + "."});
}

TEST_F(StartupSettings, BatchProgramEndsWithoutWaitingAndConvertsNothingAfterAStop)
{
    // The batch program installs its own non-blocking dialogs.
    EXPECT_EQ(RunBatchProgram({"in}out"}), kExitNoFullStop);
    EXPECT_EQ(RunBatchProgram({"-d3", "x.acc"}), kExitBadDebugSwitch);
    EXPECT_EQ(RunBatchProgram({"-r5"}), kExitNoFullStop);  // no file to convert
    EXPECT_EQ(obdData, nullptr);
    EXPECT_EQ(debugLog, nullptr);
    // RunBatchProgram swaps in its own dialogs, so nothing reaches the recorder and the registry
    // and the log are both gone afterwards.
    EXPECT_TRUE(dialogs.records.empty()) << "nothing reached the installed dialogs";

    ScopedEnv env("QALVO_SUITE_CONFIG", (settings / "absent.ini").c_str());
    // A missing settings file stops a batch run with the same status as the tray.
    EXPECT_EQ(RunBatchProgram({"a.qrd"}), kExitNoSavePath);
}
