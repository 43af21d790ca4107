#include "shell/AppStartup.h"

#include "parameters/OBDData.h"
#include "parameters/TableFile.h"
#include "platform/DataDir.h"
#include "platform/Dialogs.h"
#include "conversion/CsvOutputFile.h"
#include "shell/BatchConversion.h"
#include "platform/DebugLog.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qalvo {

const char* const kNoSavePathMessage = "Error, no SavePath variable, exiting.";
const char* const kNoPathMessage = "Error, no Path variable, exiting.";
const char* const kInvalidSavePathPrompt = "Invalid Save Path, Select New Save Path";
const char* const kAlreadyRunningMessage = "Error, already running.";
const char* const kStartupScope = "QalvoApp::OnInit";

LaunchMode ClassifyArguments(const std::vector<std::string>& args)
{
    if (args.empty())
        return LaunchMode::Tray;
    if (args.size() == 1 && args[0].rfind("-d", 0) == 0)
        return LaunchMode::TrayDebug;
    return LaunchMode::Batch;
}

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string LoginName()
{
    if (const struct passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name && *pw->pw_name)
        return pw->pw_name;
    if (const char* user = std::getenv("USER"); user && *user)
        return user;
    return "unknown";
}

AppStartup::AppStartup(std::vector<std::string> args)
    : args_(std::move(args)), mode_(ClassifyArguments(args_))
{
}

AppStartup::~AppStartup()
{
    Shutdown();
}

std::string SetupCommand()
{
    // Installed beside the programs, and copied beside them by the build.
    const std::string program = ProgramPath();
    if (!program.empty()) {
        const std::string beside = std::filesystem::path(program).parent_path() / "qalvosuite-setup";
        if (::access(beside.c_str(), X_OK) == 0)
            return beside;
    }
    return "qalvosuite-setup";
}

std::string NoSettingsFileMessage()
{
    return "Error: there is no settings file " + SettingsFilePath() + ".\nRun " + SetupCommand() +
           " to create it, then start QalvoSuite again.";
}

std::string TableFolderMessage()
{
    return "Error: there is no folder of parameter tables at " + TableDataDir() + ".";
}

bool AppStartup::CheckSettings()
{
    // Until the set-up step has run there is no settings file: say which
    // command makes it rather than asking for a re-install; one that cannot
    // be read is named with the reason.
    IniFile settings;
    std::string why;
    bool missing = false;
    if (!settings.Load(SettingsFilePath(), &why, &missing)) {
        dialogs().Message(missing ? NoSettingsFileMessage() : UnreadableSettingsMessage(why), "Message");
        exitStatus = kExitNoSavePath;
        return false;
    }
    if (Get_registry_value("SavePath").empty()) {
        dialogs().Message(kNoSavePathMessage, "Message");
        exitStatus = kExitNoSavePath;
        return false;
    }
    if (!IsDirectory(Get_registry_value("SavePath"))) {
        const std::string chosen = dialogs().ChooseFolder(kInvalidSavePathPrompt, "");
        if (chosen.empty()) {
            exitStatus = kExitFolderCancelled;
            return false;
        }
        Set_registry_value("SavePath", chosen);
    }
    if (Get_registry_value("Path").empty()) {
        dialogs().Message(kNoPathMessage, "Message");
        exitStatus = kExitNoPath;
        return false;
    }
    return true;
}

void AppStartup::StartDebugLog()
{
    if (mode_ == LaunchMode::TrayDebug)
        log_ = std::make_unique<DebugLog>(5, 5);
    else
        log_ = std::make_unique<DebugLog>(0, 0);
    debugLog = log_.get();
    scope_ = log_->Start(kStartupScope, 4);
    scopeOpen_ = true;
}

void AppStartup::DebugLine(const std::string& text, int level)
{
    if (log_ && scopeOpen_)
        log_->Write(scope_, text, level);
}

void AppStartup::StopScope()
{
    if (log_ && scopeOpen_)
        log_->Stop(scope_);
    scopeOpen_ = false;
}

bool AppStartup::CreateRegistry()
{
    // Without the folder no table can load: say so once, not for its first file.
    if (!IsDirectory(TableDataDir())) {
        dialogs().Message(TableFolderMessage(), "Message");
        exitStatus = kTableMissing;
        return false;
    }
    try {
        registry_ = std::make_unique<OBDData>(false);
    } catch (int code) {
        // The loader has named the file and the reason.
        exitStatus = code;
        return false;
    }
    obdData = registry_.get();
    return true;
}

void AppStartup::RunBatch()
{
    if (!CreateRegistry())
        return;
    RegistryBatchTargets targets(*registry_);
    exitStatus = RunBatchConversion(args_, targets, std::cerr, ::isatty(STDERR_FILENO) == 1);
    // A walk that reached its last argument closes its scope; a stop leaves it.
    if (exitStatus == kExitDone || exitStatus == kExitNotAllConverted || exitStatus == kExitConvertedWithWarnings)
        StopScope();
}

void AppStartup::Shutdown()
{
    if (log_)
        log_->Close();
    if (obdData == registry_.get())
        obdData = nullptr;
    registry_.reset();
    if (debugLog == log_.get())
        debugLog = nullptr;
    log_.reset();
    scopeOpen_ = false;
}

namespace {

// Ended by a signal (Ctrl-C, a shutdown), a batch run removes the output it
// was making, then ends as the signal says.
void endBySignal(int signal)
{
    RemovePendingOutputs();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

class SignalCleanup {
public:
    SignalCleanup()
    {
        struct sigaction action = {};
        action.sa_handler = endBySignal;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < std::size(kOutputCleanupSignals); ++i)
            ::sigaction(kOutputCleanupSignals[i], &action, &previous_[i]);
    }
    ~SignalCleanup()
    {
        for (size_t i = 0; i < std::size(kOutputCleanupSignals); ++i)
            ::sigaction(kOutputCleanupSignals[i], &previous_[i], nullptr);
    }
    SignalCleanup(const SignalCleanup&) = delete;
    SignalCleanup& operator=(const SignalCleanup&) = delete;

private:
    struct sigaction previous_[std::size(kOutputCleanupSignals)];
};

} // namespace

int RunBatchProgram(const std::vector<std::string>& args)
{
    auto has = [&args](const char* s) { return std::find(args.begin(), args.end(), s) != args.end(); };
    if (has("--help")) {
        std::cout << BatchHelpText();
        return kExitDone;
    }
    if (has("--version")) {
        std::cout << BatchVersionText() << "\n";
        return kExitDone;
    }
    // A batch run has no window to answer from: messages go to standard
    // error and every question takes its cancel answer.
    StderrDialogs quiet;
    Dialogs* previous = setDialogs(&quiet);
    SignalCleanup cleanup;
    int status;
    {
        AppStartup startup(args);
        if (startup.CheckSettings()) {
            startup.StartDebugLog();
            startup.RunBatch();
        }
        status = startup.exitStatus;
    }
    setDialogs(previous);
    return status;
}

const char* const kTrayProgram = "qalvosuite-tray";

int StartTrayProgram(char** argv)
{
    // Beside this program, as the build makes it and installs it; without
    // /proc, where the search path found this one.
    const std::string program = ProgramPath();
    const std::string tray =
        program.empty() ? std::string(kTrayProgram) : (std::filesystem::path(program).parent_path() / kTrayProgram).string();
    if (program.empty())
        ::execvp(tray.c_str(), argv);
    else
        ::execv(tray.c_str(), argv);
    std::cerr << "qalvosuite: cannot start the tray program " << tray << ": " << std::strerror(errno) << "\n";
    return kExitNoTrayProgram;
}

} // namespace qalvo
