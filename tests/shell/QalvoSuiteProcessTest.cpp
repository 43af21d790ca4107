// The program as a whole process: each way start-up ends, with the
// non-blocking dialogs so that no run waits for a person.
#include "shell/InstanceChecker.h"
#include "tests/conversion/AccWriter.h"
#include "tests/support/TestFiles.h"
#include "tests/support/VirtualDisplay.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <filesystem>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace qalvo;
using qalvo::test::ReadFile;
using qalvo::test::TempDir;
using qalvo::test::TestSettings;
using qalvo::test::VirtualDisplay;
using qalvo::test::WriteFile;
const auto quoted = qalvo::test::ShellQuoted;

namespace {

// The set-up command beside the program.
const std::string kSetup = (std::filesystem::path(QALVO_SUITE_PROGRAM).parent_path() / "qalvosuite-setup").string();

struct ProgramRun {
    int status = -1;
    std::string output;
};

VirtualDisplay virtualDisplay;

class QalvoSuiteProcess : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(virtualDisplay.start()) << "Xvfb did not start"; }
    static void TearDownTestSuite() { virtualDisplay.stop(); }

    // Runs the program with `args` (under a virtual display when `display`),
    // its runtime folder in `runtime`, and returns its exit status as the
    // shell sees it and what it wrote to standard error.
    // With `untilTerm`, a shell command run beside the program, which gets
    // SIGTERM once the command ends.
    ProgramRun run(const std::string& args, bool display = true, const std::string& extraEnv = "",
            int limitSeconds = 60, const std::string& untilTerm = "")
    {
        return runProgram(QALVO_SUITE_PROGRAM, args, display, extraEnv, limitSeconds, untilTerm);
    }
    ProgramRun runProgram(const std::string& program, const std::string& args, bool display = true,
                          const std::string& extraEnv = "", int limitSeconds = 60, const std::string& untilTerm = "")
    {
        const std::string out = settings / "stderr.txt";
        std::string command = "QALVO_DIALOGS=stderr XDG_RUNTIME_DIR=" + quoted(runtime.path()) + " " + extraEnv + " ";
        command += display ? "DISPLAY=" + virtualDisplay.display() + " " : std::string("DISPLAY= WAYLAND_DISPLAY= ");
        command += "timeout --preserve-status " + std::to_string(limitSeconds) + " " + quoted(program) + " " + args + " 2>" + quoted(out) + " </dev/null";
        if (!untilTerm.empty())
            command += " & pid=$!; " + untilTerm + "kill -TERM $pid 2>/dev/null; wait $pid";
        const int raw = std::system(command.c_str());
        ProgramRun result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.output = ReadFile(out);
        return result;
    }
    void writeSettings(const std::string& body) { WriteFile(settings.file(), "[Qalvo Suite]\n" + body); }

    TestSettings settings;
    TempDir runtime;
};

} // namespace

TEST_F(QalvoSuiteProcess, StartupEndsWithTheStatusOfEachFailedCheck)
{
    struct Case {
        std::string name;
        std::string settings;  // "" for no settings file at all
        int status;
        std::string said;
    };
    const std::string save = settings.savePath();
    const Case cases[] = {
        {"no settings file", "", 24, "Run " + kSetup + " to create it"},
        {"no SavePath", "Path=/tmp\n", 24, "Error, no SavePath variable, exiting."},
        {"no Path", "SavePath=" + save + "\n", 180, "Error, no Path variable, exiting."},
        {"SavePath not a folder", "SavePath=" + save + "/missing\nPath=/tmp\n", 23,
         "Invalid Save Path, Select New Save Path (cancelled)"},
    };
    for (const auto& c : cases) {
        if (c.settings.empty())
            std::remove(settings.file().c_str());
        else
            writeSettings(c.settings);
        const ProgramRun r = run("");
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.output;
        EXPECT_NE(r.output.find(c.said), std::string::npos) << c.name << "\n" << r.output;
    }
}

TEST_F(QalvoSuiteProcess, TheCommandNamedForMissingSettingsMakesThem)
{
    std::remove(settings.file().c_str());
    const ProgramRun before = run("-r5", false);
    EXPECT_EQ(before.status, 24) << before.output;
    EXPECT_EQ(before.output.find("registry key"), std::string::npos) << before.output;
    const std::string setup = kSetup;
    ASSERT_NE(before.output.find(setup), std::string::npos) << before.output;

    const qalvo::test::ShellRun made =
        qalvo::test::RunShell("QALVO_SAVE_PATH=" + quoted(settings.savePath()) + " " + quoted(setup));
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "created " + settings.file() + "\n");
    // The settings pass now: what is left to say is that no file was named.
    const ProgramRun after = run("-r5", false);
    EXPECT_EQ(after.status, 255) << after.output;
    EXPECT_EQ(after.output.find(setup), std::string::npos) << after.output;
    EXPECT_NE(after.output.find("no file to convert"), std::string::npos) << after.output;
    // Run again, it keeps the file as it is.
    writeSettings("SavePath=" + settings.savePath() + "\nPath=/var/tmp\n");
    EXPECT_EQ(qalvo::test::RunShell(quoted(setup)).out, "");
    EXPECT_EQ(ReadFile(settings.file()), "[Qalvo Suite]\nSavePath=" + settings.savePath() + "\nPath=/var/tmp\n");
}

TEST_F(QalvoSuiteProcess, SecondInstanceEndsAfterItsMessage)
{
    InstanceChecker first;
    ASSERT_TRUE(first.Create(InstanceName(), runtime.path()));
    const ProgramRun r = run("");
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.output.find("Error, already running."), std::string::npos) << r.output;

    // A batch run does not look for another instance: it tries the file.
    const ProgramRun batch = run("-r5 " + quoted(settings / "missing.qrd"), false);
    EXPECT_EQ(batch.status, 254) << batch.output;
}

TEST_F(QalvoSuiteProcess, TableFileFailureEndsWithItsCode)
{
    TempDir emptyData;
    const std::string env = "QALVO_DATA_DIR=" + quoted(emptyData.path());
    // A missing table file is named with the reason, a missing folder as
    // such, in one line on standard error, in the tray start-up and in batch
    // mode alike.
    const std::string noFolder = emptyData / "gone";
    const std::string missingFolder =
        "Message: Error: there is no folder of parameter tables at " + noFolder + ".\n";
    for (bool tray : {true, false}) {
        const ProgramRun file = run(tray ? "" : "a.qrd", tray, env);
        EXPECT_EQ(file.status, 69) << file.output;  // -3003
        EXPECT_EQ(file.output.rfind("Message: Error: cannot read the parameter table file " + emptyData.path() + "/", 0),
                  0u) << file.output;
        EXPECT_NE(file.output.find(".dat: No such file or directory.\n"), std::string::npos) << file.output;
        EXPECT_EQ(std::count(file.output.begin(), file.output.end(), '\n'), 1) << file.output;
        const ProgramRun folder = run(tray ? "" : "a.qrd", tray, "QALVO_DATA_DIR=" + quoted(noFolder));
        EXPECT_EQ(folder.status, 69) << folder.output;
        EXPECT_EQ(folder.output, missingFolder);
    }

    // A table file that fails its decipher check: the loader's message first.
    const char* builtData = std::getenv("QALVO_DATA_DIR");
    ASSERT_NE(builtData, nullptr);
    for (const auto& entry : std::filesystem::directory_iterator(builtData))
        if (entry.path().extension() == ".dat")
            WriteFile(emptyData / entry.path().filename().string(), std::string(64, 'x'));
    const ProgramRun broken = run("", true, env);
    EXPECT_EQ(broken.status, 72) << broken.output;  // -3000
    EXPECT_NE(broken.output.find("Message: "), std::string::npos) << broken.output;
}

// The tray program's own boxes (no stderr form): each start-up failure is
// shown in a box, which a person closes with Return, and said on standard
// error as well.
TEST_F(QalvoSuiteProcess, TrayStartupFailuresShowABoxAndALine)
{
    TempDir emptyData;
    const std::string marker = settings / "box-shown";
    // Return until the program ends: a key that comes while the box is
    // still being mapped is lost (a loaded machine).
    const std::string display = "DISPLAY=" + virtualDisplay.display();
    const std::string closeTheBox =
        "id=$(" + display + " timeout 60 xdotool search --sync --onlyvisible --name '^Message$' | head -n 1); "
        "if [ -n \"$id\" ]; then echo shown > " + quoted(marker) + "; for i in $(seq 120); do "
        "kill -0 $pid 2>/dev/null || break; " + display + " xdotool windowfocus --sync $id key Return 2>/dev/null; "
        "sleep 0.5; done; fi; ";
    struct Case {
        const char* name;
        std::string env;
        int status;
        std::string said;
    };
    const Case cases[] = {
        {"settings file unreadable", "", 24,
         "Message: Error: cannot read the settings file " + settings.file() + ": Is a directory.\n"},
        {"table file missing", "QALVO_DATA_DIR=" + quoted(emptyData.path()), 69,
         "Message: Error: cannot read the parameter table file " + emptyData.path() + "/"},
        {"table folder missing", "QALVO_DATA_DIR=" + quoted(emptyData / "gone"), 69,
         "Message: Error: there is no folder of parameter tables at " + emptyData / "gone" + ".\n"},
    };
    const std::string good = ReadFile(settings.file());
    for (const Case& c : cases) {
        std::remove(marker.c_str());
        std::remove(settings.file().c_str());
        if (c.status == 24)
            qalvo::test::MakeDirs(settings.file());
        else
            WriteFile(settings.file(), good);
        const ProgramRun r = run("", true, "QALVO_DIALOGS= " + c.env, 90, closeTheBox);
        ::rmdir(settings.file().c_str());
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.output;
        EXPECT_TRUE(qalvo::test::FileExists(marker)) << c.name << ": no box";
        EXPECT_EQ(r.output.rfind(c.said, 0), 0u) << c.name << "\n" << r.output;
    }
    WriteFile(settings.file(), good);
}

TEST_F(QalvoSuiteProcess, BatchRunsWithoutADisplay)
{
    EXPECT_EQ(run("in}out", false).status, 255);
    EXPECT_EQ(run("a.qrd -d1", false).status, 47);
    const ProgramRun done = run("-r100 x.acc", false);
    EXPECT_EQ(done.status, 254) << done.output;  // no such file
    const std::string log = ReadFile(settings.savePath() + "/debuglog.txt");
    EXPECT_NE(log.find("Program Closed"), std::string::npos);
}

TEST_F(QalvoSuiteProcess, BatchNeedsNoWindowLibrariesAndTheTrayProgramIsBeside)
{
    // Loading the toolkit would cost a short conversion more than its work.
    const qalvo::test::ShellRun needed = qalvo::test::RunShell("readelf -d " + quoted(QALVO_SUITE_PROGRAM));
    ASSERT_NE(needed.out.find("libstdc++"), std::string::npos) << needed.out << needed.err;
    for (const char* library : {"libwx", "libgtk", "libgdk", "libglib"})
        EXPECT_EQ(needed.out.find(library), std::string::npos) << library << "\n" << needed.out;

    // Without the tray program beside it, a tray start says which it missed.
    TempDir alone;
    std::filesystem::copy_file(QALVO_SUITE_PROGRAM, alone / "qalvosuite");
    const ProgramRun lost = runProgram(alone / "qalvosuite", "", true);
    EXPECT_EQ(lost.status, 127) << lost.output;
    EXPECT_NE(lost.output.find("cannot start the tray program " + (alone / "qalvosuite-tray")), std::string::npos)
        << lost.output;
}

TEST_F(QalvoSuiteProcess, BatchConvertsAccelerometerFiles)
{
    // Two text lines, then one block of 100 four-byte samples and its stamp.
    const std::string acc = "QALVO ACC\r\nRate 100\n" + qalvo::test::AccBlock("5000");
    WriteFile(settings / "in.ACC", acc);
    WriteFile(settings / "two.acc", acc);
    const ProgramRun r = run(quoted(settings / "in.ACC") + " " + quoted(settings / "two.acc") + "}" +
                             quoted(settings / "named.csv"), false);
    EXPECT_EQ(r.status, 0) << r.output;
    for (const std::string& csv : {settings / "inACC.csv", settings / "named.csv"}) {
        ASSERT_TRUE(qalvo::test::FileExists(csv)) << csv;
        const std::string text = ReadFile(csv);
        EXPECT_EQ(text.rfind("QALVO ACC\r\nRate 100\r\nInterval Time (s)", 0), 0u) << text.substr(0, 80);
    }
}

TEST_F(QalvoSuiteProcess, DebugSwitchAloneStartsTheTrayWithFullDebugOutput)
{
    // The tray program runs until it is told to end: SIGTERM, once start-up
    // has reached its last step, ends it as the exit item does.
    const std::string log0 = settings.savePath() + "/debuglog.txt";
    const ProgramRun r = run("-d1", true, "", 120,
                             "for i in $(seq 1200); do grep -qs 'Creating Icons' " + quoted(log0) +
                             " && break; sleep 0.1; done; ");
    EXPECT_EQ(r.status, 0) << r.output;
    const std::string log = ReadFile(log0);
    EXPECT_NE(log.find("Checking for Instance"), std::string::npos) << log;
    EXPECT_NE(log.find("Creating Icons"), std::string::npos) << log;
    EXPECT_NE(log.find("Program Closed"), std::string::npos) << log;

    // The lock went with it.
    InstanceChecker next;
    ASSERT_TRUE(next.Create(InstanceName(), runtime.path()));
    EXPECT_FALSE(next.IsAnotherRunning());
}
