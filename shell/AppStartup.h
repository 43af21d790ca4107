#pragma once
// What QalvoSuite does at start-up before (and instead of) its main loop: the
// command-line mode, the settings checks, the debug log, the parameter
// registry, and the exit status that carries every outcome. No toolkit here;
// the application object (shell/ui/QalvoApp) adds the tray program's windows.
#include <memory>
#include <string>
#include <vector>

namespace qalvo {

class DebugLog;
class OBDData;

enum class LaunchMode {
    Tray,        // no argument
    TrayDebug,   // exactly one argument beginning with "-d": full debug output
    Batch,       // any other argument list: convert the files named and end
};

// Exit statuses of start-up (the process sees their low 8 bits).
constexpr int kStartupRunning = 1;
constexpr int kExitDone = 0;
constexpr int kExitAlreadyRunning = -1;
constexpr int kExitNoFullStop = -1;
constexpr int kExitNotAllConverted = -2;        // a batch file failed or was skipped
constexpr int kExitConvertedWithWarnings = -3;  // every batch file converted, one with a warning
constexpr int kExitNoSavePath = -1000;
constexpr int kExitFolderCancelled = -1001;
constexpr int kExitNoPath = -1100;
constexpr int kExitBadDebugSwitch = -2001;
constexpr int kExitDatabaseFailed = -2002;  // a batch CAN database did not load
constexpr int kExitNoTrayProgram = 127;     // the tray program could not be started

extern const char* const kNoSavePathMessage;   // "Error, no SavePath variable, exiting."
extern const char* const kNoPathMessage;       // "Error, no Path variable, exiting."
extern const char* const kInvalidSavePathPrompt;
extern const char* const kAlreadyRunningMessage;
extern const char* const kStartupScope;        // "QalvoApp::OnInit"

// `args` are the command-line arguments without the program name.
LaunchMode ClassifyArguments(const std::vector<std::string>& args);

// The command that creates the settings file: qalvosuite-setup beside the
// program when it is there (with its path), else by its name.
std::string SetupCommand();
// Start-up's message when the settings file does not exist at all.
std::string NoSettingsFileMessage();
// The message when the folder of the parameter tables is missing (start-up
// then ends with kTableMissing).
std::string TableFolderMessage();

// Whether `path` names an existing folder (symbolic links followed).
bool IsDirectory(const std::string& path);

// The user's login name: the account of the effective user, else $USER,
// else "unknown".
std::string LoginName();

// Start-up's headless steps in their order. Owns the debug log and the
// registry and publishes them through the globals `debugLog` and `obdData`.
class AppStartup {
public:
    explicit AppStartup(std::vector<std::string> args);
    ~AppStartup();
    AppStartup(const AppStartup&) = delete;
    AppStartup& operator=(const AppStartup&) = delete;

    LaunchMode mode() const { return mode_; }
    const std::vector<std::string>& args() const { return args_; }

    // A settings file (else a message naming the set-up command), "SavePath"
    // present and a folder (else the folder chooser), "Path" present. False
    // with exitStatus set when start-up must end.
    bool CheckSettings();
    // Creates the debug log for the mode and opens the start-up scope.
    void StartDebugLog();
    void DebugLine(const std::string& text, int level);
    // Closes the start-up scope (once).
    void StopScope();
    // Creates the registry; a table file that fails sets exitStatus to its
    // code (after the loader's own message) and gives false.
    bool CreateRegistry();
    // The command-line conversion of the arguments through the registry and
    // the installed converters; sets exitStatus.
    void RunBatch();
    // Closes the debug log and frees the registry and the log.
    void Shutdown();

    int exitStatus = kStartupRunning;

private:
    std::vector<std::string> args_;
    LaunchMode mode_;
    std::unique_ptr<DebugLog> log_;
    std::unique_ptr<OBDData> registry_;
    std::string scope_;
    bool scopeOpen_ = false;
};

// The whole batch program: settings checks, debug log, registry, conversion,
// shut-down, with messages on standard error. Needs no display. "--help" and
// "--version" print their text on standard output and end with 0 first.
int RunBatchProgram(const std::vector<std::string>& args);

// The tray program's file name; it lies beside qalvosuite.
extern const char* const kTrayProgram;  // "qalvosuite-tray"
// Replaces this process by the tray program beside it, with the same
// arguments (`argv` as main got it). Returns only when that failed, after
// saying so on standard error, with kExitNoTrayProgram.
int StartTrayProgram(char** argv);

} // namespace qalvo
