// The tray program as a whole: its own application object and main loop,
// driven from inside through its tray menu, as a person drives it. Each test
// runs the program once (one per process: the toolkit starts only once), so
// CTest runs each on its own with a filter.
#include "conversion/ui/PostProcessFrame.h"
#include "livedata/ui/LiveDataFrame.h"
#include "platform/Dialogs.h"
#include "setup/ui/DeviceSetupFrame.h"
#include "shell/TrayConnection.h"
#include "shell/ui/QalvoApp.h"
#include "shell/ui/QalvoTaskBarIcon.h"
#include "shell/ui/TrayMenuWindow.h"
#include "tests/gui/KeyAnswers.h"
#include "tests/support/RecordingDialogs.h"
#include "tests/support/TestFiles.h"
#include "tools/logger-sim/LoggerSim.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>

using namespace qalvo;
using namespace std::chrono_literals;

namespace {

// A step of the script that runs once the main loop has run for a while.
class ScriptStep : public wxTimer {
public:
    explicit ScriptStep(std::function<void()> step) : step_(std::move(step)) {}
    void Notify() override { step_(); }

private:
    std::function<void()> step_;
};

// The program's application object with a script that starts once the tray
// runs.
class ScriptedApp : public QalvoApp {
public:
    explicit ScriptedApp(std::function<void()> script) : script_(std::move(script)) {}
    bool OnInit() override
    {
        QalvoApp::OnInit();
        if (exitStatus == 1)
            CallAfter(script_);
        return true;
    }
    int OnExit() override
    {
        steps_.clear();  // the timers go while the toolkit still runs
        return QalvoApp::OnExit();
    }
    void later(int ms, std::function<void()> step)
    {
        steps_.push_back(std::make_unique<ScriptStep>(std::move(step)));
        steps_.back()->StartOnce(ms);
    }

private:
    std::function<void()> script_;
    std::vector<std::unique_ptr<ScriptStep>> steps_;
};

void later(int ms, std::function<void()> step)
{
    static_cast<ScriptedApp*>(wxTheApp)->later(ms, std::move(step));
}

// Chooses a tray menu item as a click on it does.
void select(int id)
{
    ASSERT_NE(trayIcon, nullptr);
    std::unique_ptr<wxMenu> menu(trayIcon->CreatePopupMenu());
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(menu.get());
    menu->ProcessEvent(event);
}

class TrayProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
    }
    void TearDown() override { sim.stop(); }

    // Runs the program with the script; its exit status. A program that
    // does not end is a failure, not a hang.
    int run(std::function<void()> script)
    {
        std::atomic<bool> ended{false};
        std::thread watchdog([&ended] {
            for (int i = 0; i < 600 && !ended; ++i)
                std::this_thread::sleep_for(100ms);
            if (!ended) {
                std::fprintf(stderr, "the tray program did not end\n");
                ::_exit(3);
            }
        });
        wxApp::SetInstance(new ScriptedApp(std::move(script)));
        char name[] = "qalvosuite";
        char* argv[] = {name, nullptr};
        int argc = 1;
        const int status = wxEntry(argc, argv);
        ended = true;
        watchdog.join();
        return status;
    }
    // The tool windows through the tray; the connection to the simulator
    // is chosen from the port list.
    void openEveryWindow()
    {
        select(kMenuDeviceSetup);
        select(kMenuProcessData);
        const std::vector<std::string> ports = ConnectablePorts();
        choices.choices_.push_back(static_cast<int>(ports.size()) - 1);
        select(kMenuLiveData);
    }
    // Runs `first`, opens every window and sends the program SIGTERM: it
    // ends with status 0, every window and the tray icon gone.
    void signalWithEveryWindowOpen(const std::function<void()>& first)
    {
        qalvo::test::ScopedEnv ports("QALVO_EXTRA_PORTS", sim.slavePath().c_str());
        bool opened = false;
        const int status = run([&] {
            first();
            Dialogs* previous = setDialogs(&choices);
            openEveryWindow();
            opened = everyWindowOpen();
            setDialogs(previous);
            std::raise(SIGTERM);
        });
        EXPECT_EQ(status, 0);
        EXPECT_TRUE(opened);
        EXPECT_EQ(openLiveDataFrame, nullptr);
        EXPECT_EQ(trayIcon, nullptr);
    }
    bool everyWindowOpen() const { return openDeviceSetupFrame && openPostProcessFrame && openLiveDataFrame; }

    qalvo::test::TestSettings settings;
    qalvo::test::TempDir runtime;
    qalvo::test::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.path().c_str()};
    sim::LoggerSim sim;
    qalvo::test::RecordingDialogs choices;
};

} // namespace

TEST_F(TrayProgram, ClosingToolWindowsLeavesTheTrayRunningAndExitClosesEverything)
{
    qalvo::test::ScopedEnv ports("QALVO_EXTRA_PORTS", sim.slavePath().c_str());
    bool openedFirst = false, stillRunning = false, openedAgain = false;
    const int status = run([&] {
        Dialogs* previous = setDialogs(&choices);
        openEveryWindow();
        openedFirst = everyWindowOpen();
        setDialogs(previous);
        openDeviceSetupFrame->Close();
        openPostProcessFrame->Close();
        openLiveDataFrame->Close();
        later(300, [&] {
            // The main loop still runs after every window closed.
            stillRunning = trayIcon != nullptr;
            setDialogs(&choices);
            openEveryWindow();
            openedAgain = everyWindowOpen();
            // Exit with every window open.
            select(kMenuExit);
        });
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(openedFirst);
    EXPECT_TRUE(stillRunning);
    EXPECT_TRUE(openedAgain);
    EXPECT_EQ(openLiveDataFrame, nullptr);
    EXPECT_EQ(openDeviceSetupFrame, nullptr);
    EXPECT_EQ(trayIcon, nullptr);
    EXPECT_TRUE(choices.messages().empty()) << choices.messages().front();
}

TEST_F(TrayProgram, SignalEndsItWithEveryWindowOpen)
{
    const auto start = std::chrono::steady_clock::now();
    signalWithEveryWindowOpen([] {});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST_F(TrayProgram, SignalEndsItAfterTheTrayMenuWasShown)
{
    // A click shows the menu as the toolkit does it, with a hidden window of
    // its own; a person closes it with Escape.
    signalWithEveryWindowOpen([] {
        std::thread escape([] {
            std::this_thread::sleep_for(700ms);
            EXPECT_EQ(std::system("xdotool key Escape"), 0);
        });
        wxTaskBarIconEvent click(wxEVT_TASKBAR_LEFT_DOWN, trayIcon);
        trayIcon->ProcessEvent(click);  // returns once the menu has closed
        escape.join();
    });
}

TEST_F(TrayProgram, SignalEndsItWhileThePortChoiceIsOpen)
{
    // No logger is found: the program asks for the port in its own dialog.
    qalvo::test::ScopedEnv ports("QALVO_EXTRA_PORTS", sim.slavePath().c_str());
    bool asked = false;
    const int status = run([&] {
        later(500, [&] {
            asked = true;
            std::raise(SIGTERM);
        });
        select(kMenuConnect);  // returns once the dialog has closed
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(asked);
    EXPECT_FALSE(deviceConnected);
}

// The tray menu chosen with real input while a message box is open: the
// toolkit passes on menu events then only from dialogs, and the exit item
// must end the program all the same.
TEST_F(TrayProgram, QuitFromTheMenuEndsItWhileAMessageBoxIsOpen)
{
    bool boxOpen = false;
    const int status = run([&] {
        later(500, [&] {
            boxOpen = true;
            std::thread keys([] {
                std::this_thread::sleep_for(700ms);
                EXPECT_EQ(std::system("xdotool key Up"), 0);  // the last item: Quit
                std::this_thread::sleep_for(200ms);
                EXPECT_EQ(std::system("xdotool key Return"), 0);
            });
            wxTaskBarIconEvent click(wxEVT_TASKBAR_LEFT_DOWN, trayIcon);
            trayIcon->ProcessEvent(click);  // returns once the menu has closed
            keys.join();
        });
        dialogs().Message("Unable to communicate with vehicle:\n\nNO DATA\n", "Message");
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(boxOpen);
    EXPECT_EQ(trayIcon, nullptr);
}

// Unplugged while the live window polls: the window says so, and the tray
// offers to connect again.
TEST_F(TrayProgram, AnUnpluggedLoggerTurnsTheTrayToConnect)
{
    qalvo::test::ScopedEnv ports("QALVO_EXTRA_PORTS", sim.slavePath().c_str());
    std::string labelBefore, labelAfter;
    bool lost = false;
    std::function<void(int)> check;
    const int status = run([&] {
        setDialogs(&choices);
        choices.choices_.push_back(static_cast<int>(ConnectablePorts().size()) - 1);
        select(kMenuLiveData);
        ASSERT_NE(openLiveDataFrame, nullptr);
        std::unique_ptr<wxMenu> menu(trayIcon->CreatePopupMenu());
        labelBefore = menu->GetLabelText(kMenuConnect).ToStdString();
        // Reset, then Resume: the window polls the vehicle's PIDs.
        wxWindow* resume = openLiveDataFrame->pauseButton(LiveDataFrame::kMode01Page);
        for (int id : {int(LiveDataFrame::ID_RESET), int(LiveDataFrame::ID_PAUSE)}) {
            wxCommandEvent press(wxEVT_BUTTON, id);
            press.SetEventObject(resume);
            resume->GetEventHandler()->ProcessEvent(press);
        }
        ASSERT_FALSE(openLiveDataFrame->paused());
        later(300, [&] { sim.hangUp(); });
        // Waits (generously) for the tray to follow, then ends the program.
        check = [&](int left) {
            if (deviceConnected && left > 0) {
                later(100, [&check, left] { check(left - 1); });
                return;
            }
            lost = openLiveDataFrame && openLiveDataFrame->loggerLost();
            std::unique_ptr<wxMenu> after(trayIcon->CreatePopupMenu());
            labelAfter = after->GetLabelText(kMenuConnect).ToStdString();
            select(kMenuExit);
        };
        later(400, [&check] { check(100); });
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(labelBefore, "Connected to Device");
    EXPECT_EQ(labelAfter, "Connect to Device");
    EXPECT_TRUE(lost);
    EXPECT_FALSE(deviceConnected);
    EXPECT_EQ(choices.messages(), std::vector<std::string>{kLoggerDisconnected});
}

// With no notification area (none under this X server), the tray's menu is
// a window of its own that says why; its items act as the menu's, and
// closing it, as a window manager does, ends the program as Quit does.
TEST_F(TrayProgram, WithoutANotificationAreaTheMenuIsAWindow)
{
    qalvo::test::ScopedEnv ports("QALVO_EXTRA_PORTS", sim.slavePath().c_str());
    bool shown = false, saysWhy = false, setupOpened = false;
    std::string labelConnected, status;
    const int status0 = run([&] {
        EXPECT_FALSE(wxTaskBarIcon::IsAvailable());
        TrayMenuWindow* window = trayIcon->menuWindow();
        if (!window) {
            ADD_FAILURE() << "no window for the menu";
            select(kMenuExit);
            return;
        }
        shown = window->IsShown();
        wxString why = window->explanationText()->GetLabel();
        why.Replace("\n", " ");  // as wrapped
        saysWhy = why == kNoTrayExplanation;
        const auto press = [](wxWindow* control, wxEventType type) {
            wxCommandEvent e(type, control->GetId());
            e.SetEventObject(control);
            control->GetEventHandler()->ProcessEvent(e);
        };
        press(wxWindow::FindWindowByLabel("Device Setup...", window), wxEVT_BUTTON);
        setupOpened = openDeviceSetupFrame != nullptr;
        setDialogs(&choices);
        choices.choices_.push_back(static_cast<int>(ConnectablePorts().size()) - 1);
        window->connectBox()->SetValue(true);
        press(window->connectBox(), wxEVT_CHECKBOX);
        labelConnected = window->connectBox()->GetLabel().ToStdString();
        status = window->statusText()->GetLabel().ToStdString();
        EXPECT_TRUE(window->connectBox()->GetValue());
        later(300, [window] { qalvo::test::CloseAsWindowManager(window); });
    });
    EXPECT_EQ(status0, 0);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(saysWhy);
    EXPECT_TRUE(setupOpened);
    EXPECT_EQ(labelConnected, "Connected to Device");
    EXPECT_EQ(status, "Qalvo Software - connected on " + sim.slavePath());
    // Ended as by Quit: the tray, the tool window and the connection are gone.
    EXPECT_EQ(trayIcon, nullptr);
    EXPECT_EQ(openDeviceSetupFrame, nullptr);
    EXPECT_FALSE(deviceConnected);
}
