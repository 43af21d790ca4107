// The installed programs as a user runs them: the build is installed into a
// temporary DESTDIR, and each program starts from there, in a folder outside
// the source and build folders and without QALVO_DATA_DIR, so that it finds
// its files only through the install layout.
#include "passthru/j2534.h"
#include "tests/conversion/RecordWriter.h"
#include "tests/support/TestFiles.h"
#include "tests/support/VirtualDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fs = std::filesystem;
using qalvo::test::FileExists;
using qalvo::test::MakeDirs;
using qalvo::test::ReadFile;
using qalvo::test::ShellQuoted;
using qalvo::test::TempDir;
using qalvo::test::WriteFile;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

// A program started in `folder` with the test's environment less
// QALVO_DATA_DIR, changed by `env` (an empty value unsets); its standard
// output and error go to files there.
class Process {
public:
    Process(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
            const Env& env)
        : out_(folder + "/stdout.txt"), err_(folder + "/stderr.txt")
    {
        pid_ = ::fork();
        if (pid_ != 0)
            return;
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        ::unsetenv("QALVO_DATA_DIR");
        for (const auto& [name, value] : env) {
            if (value.empty())
                ::unsetenv(name.c_str());
            else
                ::setenv(name.c_str(), value.c_str(), 1);
        }
        const int out = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open("/dev/null", O_RDONLY);
        if (out < 0 || err < 0 || in < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::dup2(in, 0) < 0)
            ::_exit(126);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ~Process()
    {
        if (pid_ > 0 && !waited_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    bool running()
    {
        if (waited_)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_)
            return true;
        waited_ = true;
        status_ = status;
        return false;
    }
    // The raw wait status.
    int wait()
    {
        if (!waited_) {
            ::waitpid(pid_, &status_, 0);
            waited_ = true;
        }
        return status_;
    }
    // The exit status as a shell sees it, -1 when ended by a signal.
    int exitStatus()
    {
        const int raw = wait();
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    std::string output() const { return ReadFile(out_) + ReadFile(err_); }
    std::string standardOutput() const { return ReadFile(out_); }

private:
    std::string out_, err_;
    pid_t pid_ = -1;
    bool waited_ = false;
    int status_ = 0;
};

bool WaitUntil(const std::function<bool()>& done, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// True once the process catches `signal`, read from the mask in /proc.
bool Catches(pid_t pid, int signal)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// The value of `key` in a desktop entry's main group.
std::string DesktopKey(const std::string& file, const std::string& key)
{
    std::istringstream in(ReadFile(file));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    return "";
}

// The words of a desktop entry's Exec line (our entries quote nothing).
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

std::unique_ptr<TempDir> destDir;
qalvo::test::VirtualDisplay display;
std::string installLog;

// A path of the install layout (as configured) inside the temporary DESTDIR.
std::string Installed(const std::string& path) { return destDir->path() + path; }
const std::string kData = QALVO_INSTALL_DATA;

class InstalledPrograms : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        destDir = std::make_unique<TempDir>();
        const std::string log = *destDir / "install.log";
        // Every rule is in the default component; naming it keeps this run's
        // file list out of install_manifest.txt, which a person's own
        // install leaves there for uninstalling.
        const std::string command = "DESTDIR=" + ShellQuoted(destDir->path()) + " " + ShellQuoted(QALVO_CMAKE) +
                                    " --install " + ShellQuoted(QALVO_BUILD_DIR) + " --component Unspecified >" +
                                    ShellQuoted(log) + " 2>&1";
        const int raw = std::system(command.c_str());
        installLog = ReadFile(log);
        ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << installLog;
        ASSERT_TRUE(display.start()) << "Xvfb did not start";
    }
    static void TearDownTestSuite()
    {
        display.stop();
        destDir.reset();
    }

    // What a new user's session gives the programs: a display, a home with
    // nothing in it yet, a runtime folder; messages to standard error so
    // that no run waits.
    Env sessionEnv() const
    {
        return {{"DISPLAY", display.display()}, {"HOME", home.path()}, {"XDG_RUNTIME_DIR", runtime.path()},
                {"QALVO_DIALOGS", "stderr"}, {"QALVO_SUITE_CONFIG", ""}, {"XDG_CONFIG_HOME", ""}};
    }

    TempDir work;  // the current folder of every run
    TempDir home;
    TempDir runtime;
    qalvo::test::TestSettings settings;
};

} // namespace

TEST_F(InstalledPrograms, EveryFileIsInItsPlace)
{
    const std::string share = QALVO_INSTALL_SHARE;
    const std::vector<std::string> files = {
        QALVO_INSTALL_BIN "/qalvosuite", QALVO_INSTALL_BIN "/qalvosuite-tray", QALVO_INSTALL_BIN "/lumtar",
        QALVO_INSTALL_BIN "/qalvo-logger-sim", QALVO_INSTALL_LIB "/libqalvo32.so.1", QALVO_INSTALL_INCLUDE "/qalvo32/j2534.h",
        kData + "/qalvo.ico", kData + "/qalvo_hr.ico", kData + "/qalvo3.png",
        share + "/doc/qalvo-suite/copyright", share + "/doc/qalvo-suite/changelog.gz",
        share + "/man/man1/qalvosuite.1.gz", share + "/man/man1/qalvosuite-tray.1.gz", share + "/man/man1/lumtar.1.gz",
        share + "/man/man1/qalvo-logger-sim.1.gz", share + "/man/man1/qalvosuite-setup.1.gz",
        share + "/applications/qalvosuite.desktop", share + "/applications/lumtar.desktop",
        share + "/icons/hicolor/scalable/apps/qalvosuite.svg", share + "/icons/hicolor/scalable/apps/lumtar.svg",
        kData + "/autostart/qalvosuite.desktop", QALVO_INSTALL_UDEV_RULE,
    };
    for (const auto& f : files)
        EXPECT_TRUE(fs::is_regular_file(Installed(f))) << f << "\n" << installLog;
    for (const char* program : {"/qalvosuite", "/qalvosuite-tray", "/lumtar", "/qalvo-logger-sim", "/qalvosuite-setup"})
        EXPECT_EQ(::access(Installed(QALVO_INSTALL_BIN + std::string(program)).c_str(), X_OK), 0) << program;

    // The development link -lqalvo32 finds, and the name a linked host asks for.
    const std::string link = Installed(QALVO_INSTALL_LIB "/libqalvo32.so");
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), "libqalvo32.so.1");
    const qalvo::test::ShellRun elf = qalvo::test::RunShell("readelf -d " + ShellQuoted(link));
    EXPECT_NE(elf.out.find("Library soname: [libqalvo32.so.1]"), std::string::npos) << elf.out << elf.err;
    EXPECT_FALSE(fs::exists(Installed(QALVO_INSTALL_INCLUDE "/j2534.h")));

    int tables = 0;
    for (const auto& entry : fs::directory_iterator(Installed(kData)))
        tables += entry.path().extension() == ".dat";
    EXPECT_EQ(tables, 9);

    // Build tools stay in the build; starting at login is left to the user.
    EXPECT_FALSE(fs::exists(Installed(QALVO_INSTALL_BIN "/qalvo-tablegen")));
    for (const auto& entry : fs::recursive_directory_iterator(destDir->path())) {
        if (entry.path().filename() == "autostart") {
            EXPECT_EQ(entry.path().string(), Installed(kData + "/autostart"));
        }
    }
}

TEST_F(InstalledPrograms, BatchConversionDecodesThroughTheInstalledTables)
{
    // Engine speed (mode $01 PID 0C) configured and answered once.
    qalvo::test::RecordWriter record;
    record.text(0x02, 0, 0, "M01FF0000000098C560");
    record.record(0xFF, 1000, 0x7E8, {0x41, 0x0C, 0x1A, 0xF8});
    WriteFile(work / "drive.qrd", record.str());

    Process run(Installed(QALVO_INSTALL_BIN "/qalvosuite"), {"drive.qrd"}, work.path(), {{"DISPLAY", ""}});
    ASSERT_EQ(run.exitStatus(), 0) << run.output();
    EXPECT_EQ(ReadFile(work / "drive.csv"), "Time (s),Engine RPM (rpm)(7E8),\r\n0.1000,1726,\r\n");

    // QALVO_DATA_DIR still comes first; a table missing there is named with the reason.
    TempDir empty;
    Process without(Installed(QALVO_INSTALL_BIN "/qalvosuite"), {"drive.qrd"}, work.path(),
                    {{"DISPLAY", ""}, {"QALVO_DATA_DIR", empty.path()}});
    EXPECT_EQ(without.exitStatus(), 69) << without.output();  // -3003: a table file is missing
    EXPECT_EQ(without.output().rfind("Message: Error: cannot read the parameter table file " + empty.path() + "/", 0), 0u)
        << without.output();
    EXPECT_NE(without.output().find(".dat: No such file or directory.\n"), std::string::npos) << without.output();

    // A program whose data folder is gone names the folder it looked for.
    TempDir moved;
    MakeDirs(moved / "bin");
    fs::copy_file(Installed(QALVO_INSTALL_BIN "/qalvosuite"), moved / "bin/qalvosuite");
    fs::permissions(moved / "bin/qalvosuite", fs::perms::owner_all);
    Process lost(moved / "bin/qalvosuite", {"drive.qrd"}, work.path(), {{"DISPLAY", ""}});
    EXPECT_EQ(lost.exitStatus(), 69) << lost.output();
    const std::string expected = (fs::path(moved / "bin") / fs::path(kData).lexically_relative(QALVO_INSTALL_BIN))
                                     .lexically_normal()
                                     .string();
    EXPECT_EQ(lost.output(), "Message: Error: there is no folder of parameter tables at " + expected + ".\n");
}

TEST_F(InstalledPrograms, TrayProgramStartsFromItsMenuEntryOnAFirstStartAndEndsOnASignal)
{
    // Started alone before any set-up, the program names the command that makes its settings.
    Process direct(Installed(QALVO_INSTALL_BIN "/qalvosuite"), {}, work.path(), sessionEnv());
    EXPECT_EQ(direct.exitStatus(), 24) << direct.output();
    EXPECT_NE(direct.output().find("Run " + Installed(QALVO_INSTALL_BIN "/qalvosuite-setup") + " to create it"),
              std::string::npos)
        << direct.output();

    // The menu entry starts it through the set-up step: no message, and the
    // settings file is there with its defaults.
    const std::string menu = Installed(QALVO_INSTALL_SHARE "/applications/qalvosuite.desktop");
    std::vector<std::string> exec = Words(DesktopKey(menu, "Exec"));
    ASSERT_EQ(exec, (std::vector<std::string>{QALVO_INSTALL_BIN "/qalvosuite-setup", QALVO_INSTALL_BIN "/qalvosuite"}));
    for (std::string& word : exec)
        word = Installed(word);
    const std::string settingsFile = home / ".config/qalvo-suite/settings.ini";
    Env env = sessionEnv();
    env.emplace_back("TMPDIR", "");
    {
        Process tray(exec[0], {exec[1]}, work.path(), env);
        // The handler of SIGTERM is set as the last step before the main loop.
        ASSERT_TRUE(WaitUntil([&] { return !tray.running() || Catches(tray.pid(), SIGTERM); }, 60)) << tray.output();
        ASSERT_TRUE(tray.running()) << tray.output();
        ::kill(tray.pid(), SIGTERM);
        EXPECT_EQ(tray.exitStatus(), 0) << tray.output();
        EXPECT_EQ(tray.output(), "created " + settingsFile + "\n");
    }
    EXPECT_EQ(ReadFile(settingsFile), "[Qalvo Suite]\nSavePath=" + (home / "QalvoSuite") + "\nPath=/tmp\n");
    EXPECT_NE(ReadFile(home / "QalvoSuite/debuglog.txt").find("Program Closed"), std::string::npos);

    // A settings file that exists is never changed, also one the program cannot use.
    WriteFile(settingsFile, "[Qalvo Suite]\nPath=/tmp\n");
    Process again(exec[0], {exec[1]}, work.path(), env);
    EXPECT_EQ(again.exitStatus(), 24) << again.output();
    EXPECT_NE(again.output().find("Error, no SavePath variable, exiting."), std::string::npos) << again.output();
    EXPECT_EQ(ReadFile(settingsFile), "[Qalvo Suite]\nPath=/tmp\n");
}

TEST_F(InstalledPrograms, LumtarStartsFromItsMenuEntry)
{
    const std::string exec = DesktopKey(Installed(QALVO_INSTALL_SHARE "/applications/lumtar.desktop"), "Exec");
    ASSERT_EQ(exec, QALVO_INSTALL_BIN "/lumtar");
    Env env = sessionEnv();
    env.emplace_back("QALVO_LUMTAR_CONFIG", work / "lumtar.ini");
    env.emplace_back("LUMTAR_DEVICE_ROOT", work.path());
    Process lumtar(Installed(exec), {}, work.path(), env);
    // Up and still running after a while: it did not fail at start.
    EXPECT_FALSE(WaitUntil([&] { return !lumtar.running(); }, 3)) << lumtar.output();
    ::kill(lumtar.pid(), SIGTERM);
    lumtar.wait();
}

TEST_F(InstalledPrograms, LibraryLoadsFromItsFolderAndOpensTheSimulatorsPort)
{
    Process sim(Installed(QALVO_INSTALL_BIN "/qalvo-logger-sim"), {}, work.path(), {});
    std::string port;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::string out = sim.standardOutput();
            if (out.find('\n') == std::string::npos)
                return !sim.running();
            port = out.substr(0, out.find('\n'));
            return true;
        },
        30));
    ASSERT_EQ(port.rfind("/dev/", 0), 0u) << sim.output();

    // The library writes its error log into the current folder.
    const fs::path before = fs::current_path();
    fs::current_path(work.path());
    qalvo::test::ScopedEnv portEnv("QALVO32_PORT", port.c_str());
    void* library = ::dlopen(Installed(QALVO_INSTALL_LIB "/libqalvo32.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    auto open = reinterpret_cast<decltype(&::PassThruOpen)>(::dlsym(library, "PassThruOpen"));
    auto version = reinterpret_cast<decltype(&::PassThruReadVersion)>(::dlsym(library, "PassThruReadVersion"));
    auto close = reinterpret_cast<decltype(&::PassThruClose)>(::dlsym(library, "PassThruClose"));
    ASSERT_TRUE(open && version && close);

    J2534_ULONG device = 0;
    EXPECT_EQ(open(nullptr, &device), static_cast<J2534_ULONG>(STATUS_NOERROR));
    EXPECT_EQ(device, static_cast<J2534_ULONG>(QALVO_DEVICE_ID));
    char firmware[80] = {}, dll[80] = {}, api[80] = {};
    EXPECT_EQ(version(device, firmware, dll, api), static_cast<J2534_ULONG>(STATUS_NOERROR));
    EXPECT_STREQ(api, "04.04");
    EXPECT_EQ(close(device), static_cast<J2534_ULONG>(STATUS_NOERROR));
    ::dlclose(library);
    fs::current_path(before);
    EXPECT_NE(ReadFile(work / "errorlog.txt").find(port), std::string::npos);

    ::kill(sim.pid(), SIGTERM);
    EXPECT_EQ(sim.exitStatus(), 0) << sim.output();
}

TEST_F(InstalledPrograms, DesktopEntriesAreValidAndNameInstalledFiles)
{
    const std::string share = QALVO_INSTALL_SHARE;
    const std::string entries[] = {share + "/applications/qalvosuite.desktop", share + "/applications/lumtar.desktop",
                                   kData + "/autostart/qalvosuite.desktop"};
    for (const auto& entry : entries) {
        const std::string file = Installed(entry);
        const std::string out = work / "validate.txt";
        const int raw = std::system(("desktop-file-validate " + ShellQuoted(file) + " >" + ShellQuoted(out) + " 2>&1").c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << entry;
        EXPECT_EQ(ReadFile(out), "") << entry;  // no warnings or hints either
        for (const std::string& word : Words(DesktopKey(file, "Exec")))
            EXPECT_TRUE(FileExists(Installed(word))) << entry << ": " << word;
        EXPECT_TRUE(FileExists(Installed(share + "/icons/hicolor/scalable/apps/" + DesktopKey(file, "Icon") + ".svg")))
            << entry;
    }
    // A copy in ~/.config/autostart is ignored once the program is gone.
    EXPECT_EQ(DesktopKey(Installed(kData + "/autostart/qalvosuite.desktop"), "TryExec"), QALVO_INSTALL_BIN "/qalvosuite");
}

TEST_F(InstalledPrograms, EveryProgramAnswersHelpWithoutADisplay)
{
    for (const char* program : {"/qalvosuite", "/lumtar", "/qalvo-logger-sim", "/qalvosuite-setup"}) {
        Process help(Installed(QALVO_INSTALL_BIN + std::string(program)), {"--help"}, work.path(),
                     {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"HOME", home.path()}});
        EXPECT_EQ(help.exitStatus(), 0) << program << "\n" << help.output();
        EXPECT_EQ(help.standardOutput().rfind("usage: " + std::string(program + 1), 0), 0u) << help.output();
    }
    EXPECT_FALSE(fs::exists(home / ".config")) << "--help created nothing";
}

TEST_F(InstalledPrograms, UdevRuleGivesTheLoggerToTheUserAndKeepsModemManagerAway)
{
    const std::string out = work / "udev.txt";
    const int raw = std::system(("bash " + ShellQuoted(QALVO_UDEV_CHECK) + " " +
                                 ShellQuoted(Installed(QALVO_INSTALL_UDEV_RULE)) + " >" + ShellQuoted(out) + " 2>&1")
                                    .c_str());
    ASSERT_TRUE(WIFEXITED(raw)) << ReadFile(out);
    if (WEXITSTATUS(raw) == 77)
        GTEST_SKIP() << ReadFile(out);
    EXPECT_EQ(WEXITSTATUS(raw), 0) << ReadFile(out);
}
