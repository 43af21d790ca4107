#pragma once
// The application object of the tray program. Start-up's outcome is carried
// in exitStatus: 1 runs the main loop, any other value ends the program with
// it as exit code.
#include <memory>
#include <wx/app.h>

namespace qalvo {

class AppIcons;
class Dialogs;
class AppStartup;
class InstanceChecker;
class J2534Device;

// The instance lock while the tray program runs; null otherwise.
extern InstanceChecker* instanceChecker;

class QalvoApp : public wxApp {
public:
    QalvoApp();
    ~QalvoApp() override;

    bool OnInit() override;
    int OnRun() override;
    int OnExit() override;

    int exitStatus = 1;

    // A signal or the tray's exit item asked the program to end: whatever
    // dialog is open closes and the main loop ends.
    void Leave();

private:
    // The tray follows the connection's state (a logger unplugged meanwhile).
    void OnIdle(wxIdleEvent& event);
    void TrayStartup();
    // Closes and deletes every window that is still open, the tray icon too.
    void CloseWindows();

    std::unique_ptr<Dialogs> dialogs_;
    // Start-up's messages: shown, and written to standard error too.
    std::unique_ptr<Dialogs> startupDialogs_;
    std::unique_ptr<AppStartup> startup_;
    std::unique_ptr<InstanceChecker> instance_;
    std::unique_ptr<J2534Device> record_;
    std::unique_ptr<AppIcons> icons_;

    wxDECLARE_EVENT_TABLE();
};

// Which dialogs the program shows: the toolkit's, or with QALVO_DIALOGS=stderr
// the standard-error form that never waits (for unattended runs and tests).
std::unique_ptr<Dialogs> MakeProgramDialogs();

} // namespace qalvo
