#include "shell/ui/QalvoApp.h"

#include "platform/Dialogs.h"
#include "shell/AppStartup.h"
#include "transport/IO_Module.h"
#include "shell/InstanceChecker.h"
#include "shell/TrayConnection.h"
#include "platform/ui/AppIcons.h"
#include "shell/ui/QalvoTaskBarIcon.h"
#include "platform/ui/WxDialogs.h"
#include "transport/J2534Device.h"

#include "livedata/ui/LiveDataFrame.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/toplevel.h>

namespace qalvo {

InstanceChecker* instanceChecker = nullptr;

std::unique_ptr<Dialogs> MakeProgramDialogs()
{
    const char* choice = std::getenv("QALVO_DIALOGS");
    if (choice && std::strcmp(choice, "stderr") == 0)
        return std::make_unique<StderrDialogs>();
    return std::make_unique<WxDialogs>();
}

wxBEGIN_EVENT_TABLE(QalvoApp, wxApp)
    EVT_IDLE(QalvoApp::OnIdle)
wxEND_EVENT_TABLE()

QalvoApp::QalvoApp() = default;

QalvoApp::~QalvoApp()
{
    if (dialogs_)
        setDialogs(nullptr);
}

bool QalvoApp::OnInit()
{
    exitStatus = kStartupRunning;
    dialogs_ = MakeProgramDialogs();
    // A start-up that fails says why in a box, and on standard error for a
    // terminal or the session's log (the stderr form says it there anyway).
    if (dynamic_cast<StderrDialogs*>(dialogs_.get()))
        setDialogs(dialogs_.get());
    else {
        startupDialogs_ = std::make_unique<EchoedDialogs>(*dialogs_);
        setDialogs(startupDialogs_.get());
    }

    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(std::string(argv[i].fn_str()));
    startup_ = std::make_unique<AppStartup>(std::move(args));

    if (!startup_->CheckSettings()) {
        exitStatus = startup_->exitStatus;
        return true;
    }
    startup_->StartDebugLog();
    if (startup_->mode() == LaunchMode::Batch) {
        // The program's main runs batches without the toolkit; this path
        // serves an application object started with file arguments anyway.
        startup_->RunBatch();
        exitStatus = startup_->exitStatus;
        return true;
    }
    TrayStartup();
    return true;
}

void QalvoApp::TrayStartup()
{
    startup_->DebugLine("Checking for Instance", 2);
    instance_ = std::make_unique<InstanceChecker>();
    instance_->Create(InstanceName());
    if (instance_->IsAnotherRunning()) {
        instance_.reset();
        dialogs().Message(kAlreadyRunningMessage, "Message");
        startup_->StopScope();
        exitStatus = kExitAlreadyRunning;
        return;
    }
    instanceChecker = instance_.get();

    startup_->DebugLine("Creating Objects", 2);
    wxInitAllImageHandlers();
    trayIcon = new QalvoTaskBarIcon();
    if (!startup_->CreateRegistry()) {
        exitStatus = startup_->exitStatus;
        return;
    }
    record_ = std::make_unique<J2534Device>(MainDeviceBuild());
    deviceRecord = record_.get();

    // The desktop session ends its programs with SIGTERM (Ctrl-C gives
    // SIGINT): leave the loop as the exit item does, so that the logs are
    // closed and the lock released in order. The handlers are in place before
    // the last start-up step, so a signal during it is not lost either.
    auto leave = [](int) {
        if (auto* app = dynamic_cast<QalvoApp*>(wxTheApp))
            app->Leave();
    };
    SetSignalHandler(SIGTERM, leave);
    SetSignalHandler(SIGINT, leave);

    startup_->DebugLine("Creating Icons", 2);
    icons_ = std::make_unique<AppIcons>();
    icons_->Load();
    trayIcon->ShowState();
    // Without a notification area nobody would see the icon: its menu gets
    // a window of its own.
    if (!wxTaskBarIcon::IsAvailable())
        trayIcon->ShowMenuWindow();
    startup_->StopScope();

    // The tray program has no main window: closing a tool window must not
    // end it; the exit item and the signals above do.
    SetExitOnFrameDelete(false);
    setDialogs(dialogs_.get());
}

void QalvoApp::Leave()
{
    // A dialog open now runs a loop of its own inside the main loop: it is
    // cancelled, and the main loop told to end once it runs again.
    if (auto* wx = dynamic_cast<WxDialogs*>(dialogs_.get()))
        wx->CloseAll();
    if (wxEventLoopBase* loop = GetMainLoop())
        loop->ScheduleExit();
    else
        ExitMainLoop();
}

void QalvoApp::OnIdle(wxIdleEvent& event)
{
    if (trayIcon)
        trayIcon->CheckConnection();
    event.Skip();
}

void QalvoApp::CloseWindows()
{
    // The live scan window first: it stops talking over the connection,
    // which the tray icon may own.
    CloseLiveDataFrame();
    // The tray icon next: once its menu has been shown, the toolkit keeps a
    // hidden top-level window for it with the icon pushed onto its handlers,
    // which only the icon may remove.
    if (trayIcon) {
        QalvoTaskBarIcon* icon = trayIcon;
        trayIcon = nullptr;
        icon->RemoveIcon();
        delete icon;
    }
    std::vector<wxWindow*> windows(wxTopLevelWindows.begin(), wxTopLevelWindows.end());
    for (wxWindow* window : windows)
        if (!window->IsBeingDeleted())
            window->Close(true);
    DeletePendingObjects();
    // A window that did not go when closed goes now, before what it uses.
    while (!wxTopLevelWindows.empty())
        delete wxTopLevelWindows.GetFirst()->GetData();
}

int QalvoApp::OnRun()
{
    if (exitStatus != kStartupRunning)
        return exitStatus;
    return wxApp::OnRun();
}

int QalvoApp::OnExit()
{
    // Every window goes before what it uses: the connection, the tables,
    // the icons.
    CloseWindows();
    serialLink = nullptr;
    deviceConnected = false;
    if (deviceRecord == record_.get())
        deviceRecord = nullptr;
    record_.reset();
    icons_.reset();
    if (instanceChecker == instance_.get())
        instanceChecker = nullptr;
    instance_.reset();
    if (startup_)
        startup_->Shutdown();
    return wxApp::OnExit();
}

} // namespace qalvo
