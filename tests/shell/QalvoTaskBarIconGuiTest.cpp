// The tray icon and its menu, driven with menu events: connect to a
// simulated logger, the tool windows, disconnect, exit.
#include "shell/ui/QalvoTaskBarIcon.h"

#include "shell/IO_Module.h"
#include "shell/TrayConnection.h"
#include "shell/ui/AppIcons.h"
#include "shell/ui/ToolWindows.h"
#include "tests/gui/GuiHarness.h"
#include "tests/support/TestFiles.h"
#include "tests/transport/FakeEnumerator.h"
#include "tools/logger-sim/LoggerSim.h"
#include "transport/J2534Device.h"

#include <functional>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/image.h>

using namespace qalvo;

namespace {

// A tool window as the windows' own code keeps it: one instance, raised when
// asked for again.
struct FakeToolWindow {
    wxFrame* frame = nullptr;
    int made = 0;
    std::function<wxFrame*()> show(const wxString& title)
    {
        return [this, title] {
            if (frame) {
                frame->Iconize(false);
                frame->Raise();
                return frame;
            }
            ++made;
            frame = new wxFrame(nullptr, wxID_ANY, title);
            frame->Show();
            return frame;
        };
    }
    void close()
    {
        if (frame)
            frame->Destroy();
        frame = nullptr;
    }
};

class TrayMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        enumerator = std::make_shared<qalvo::test::FakeEnumerator>();
        DeviceBuild build = MainDeviceBuild();
        build.enumerator = enumerator;
        record = std::make_unique<J2534Device>(std::move(build));
        deviceRecord = record.get();
        wxInitAllImageHandlers();
        ASSERT_TRUE(icons.Load()) << "the images are drawn into the data folder at build time";
        icon = new QalvoTaskBarIcon();
        trayIcon = icon;
        icon->ShowState();
        savedWindows = toolWindows();
    }
    void TearDown() override
    {
        toolWindows() = savedWindows;
        setup.close();
        post.close();
        live.close();
        if (trayIcon) {
            trayIcon = nullptr;
            delete icon;
        }
        qalvo::test::PumpEvents();
        deviceRecord = nullptr;
        serialLink = nullptr;
        deviceConnected = false;
        record.reset();
        sim.stop();
    }

    // Builds the menu as a click does and selects the item `id` in it.
    std::unique_ptr<wxMenu> select(int id)
    {
        std::unique_ptr<wxMenu> menu(icon->CreatePopupMenu());
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(menu.get());
        EXPECT_TRUE(menu->ProcessEvent(event)) << "item " << id;
        qalvo::test::PumpEvents();
        return menu;
    }
    std::string connectLabel()
    {
        std::unique_ptr<wxMenu> menu(icon->CreatePopupMenu());
        return menu->GetLabel(kMenuConnect).ToStdString() + (menu->IsChecked(kMenuConnect) ? " [x]" : " [ ]");
    }
    void installLiveWindow()
    {
        toolWindows().showLiveData = live.show("Qalvo Live Data");
        toolWindows().liveDataWindow = [this] { return live.frame; };
        toolWindows().closeLiveData = [this] { live.close(); };
    }

    FakeToolWindow setup, post, live;
    qalvo::test::TestSettings settings;  // the trace log goes to its SavePath
    sim::LoggerSim sim;
    std::shared_ptr<qalvo::test::FakeEnumerator> enumerator;
    std::unique_ptr<J2534Device> record;
    AppIcons icons;
    QalvoTaskBarIcon* icon = nullptr;
    ToolWindows savedWindows;
    qalvo::test::RecordingDialogs dialogs;
};

} // namespace

TEST_F(TrayMenu, MenuHasItsItemsInOrder)
{
    std::unique_ptr<wxMenu> menu(icon->CreatePopupMenu());
    EXPECT_EQ(menu->GetTitle(), "Qalvo Menu");
    std::vector<std::pair<int, std::string>> items;
    for (wxMenuItem* item : menu->GetMenuItems())
        items.emplace_back(item->GetId(), item->IsSeparator() ? "-" : item->GetItemLabelText().ToStdString());
    // The toolkit puts the title and a separator above the items.
    ASSERT_GE(items.size(), 2u);
    EXPECT_EQ(items[0].second, "Qalvo Menu");
    EXPECT_EQ(items[1].second, "-");
    items.erase(items.begin(), items.begin() + 2);
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0], std::make_pair(0, std::string("Device Setup...")));
    EXPECT_EQ(items[1], std::make_pair(1, std::string("Process Data...")));
    EXPECT_EQ(items[2].second, "-");
    EXPECT_EQ(items[3], std::make_pair(4, std::string("Connect to Device")));
    EXPECT_TRUE(menu->FindItem(kMenuConnect)->IsCheckable());
    EXPECT_EQ(items[4], std::make_pair(3, std::string("Live Scantool...")));
    EXPECT_EQ(items[5].second, "-");
    EXPECT_EQ(items[6].first, wxID_EXIT);
    EXPECT_FALSE(items[6].second.empty()) << "the stock label";
}

TEST_F(TrayMenu, ConnectThroughDiscoveryThenDisconnectClosesTheLiveWindow)
{
    enumerator->devices = {{"Qalvo LLC", "Qalvo Logger (pts)", sim.slavePath()}};
    EXPECT_EQ(connectLabel(), "Connect to Device [ ]");
    select(kMenuConnect);
    ASSERT_TRUE(deviceConnected);
    ASSERT_NE(serialLink, nullptr);
    EXPECT_EQ(connectLabel(), "Connected to Device [x]");
    EXPECT_EQ(icon->connection().Tooltip(), "Qalvo Software - connected on " + sim.slavePath());

    installLiveWindow();
    select(kMenuLiveData);
    ASSERT_NE(live.frame, nullptr);
    EXPECT_EQ(wxTheApp->GetTopWindow(), live.frame);
    select(kMenuLiveData);
    EXPECT_EQ(live.made, 1);

    select(kMenuConnect);
    EXPECT_FALSE(deviceConnected);
    EXPECT_EQ(serialLink, nullptr);
    EXPECT_EQ(record->Link(), nullptr);
    EXPECT_EQ(live.frame, nullptr) << "closed with the connection";
    EXPECT_EQ(connectLabel(), "Connect to Device [ ]");
    EXPECT_TRUE(dialogs.records.empty());
}

TEST_F(TrayMenu, LiveScantoolConnectsThroughTheExtraPortFirst)
{
    const std::string ports = sim.slavePath();
    qalvo::test::ScopedEnv env("QALVO_EXTRA_PORTS", ports.c_str());
    const std::vector<std::string> offered = ConnectablePorts();
    dialogs.choices_.push_back(static_cast<int>(offered.size()) - 1);
    installLiveWindow();
    select(kMenuLiveData);
    EXPECT_EQ(dialogs.count("choose"), 1u);
    EXPECT_EQ(dialogs.lastChoices, offered);
    ASSERT_TRUE(deviceConnected);
    EXPECT_EQ(live.made, 1) << "connected and opened in the same action";
    serialLink->Put_line("ATI\r");
    EXPECT_NE(serialLink->Get_line(256, 2000).find('>'), std::string::npos);
}

TEST_F(TrayMenu, LiveScantoolWithoutAConnectionSaysSo)
{
    installLiveWindow();
    select(kMenuLiveData);  // no logger, the port choice cancelled
    EXPECT_FALSE(deviceConnected);
    EXPECT_EQ(live.made, 0);
    const auto messages = dialogs.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Error - device not connected.\nPlease connect before using the Live Data screen.");
}

TEST_F(TrayMenu, ToolWindowsOpenOrSayTheyAreMissing)
{
    toolWindows() = ToolWindows();
    select(kMenuDeviceSetup);
    select(kMenuProcessData);
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{kWindowNotAvailable, kWindowNotAvailable}));

    toolWindows().showDeviceSetup = setup.show("Qalvo Device Setup");
    toolWindows().showPostProcess = post.show("Qalvo Post-Processing");
    select(kMenuDeviceSetup);
    ASSERT_NE(setup.frame, nullptr);
    EXPECT_EQ(wxTheApp->GetTopWindow(), setup.frame);
    select(kMenuProcessData);
    ASSERT_NE(post.frame, nullptr);
    EXPECT_EQ(wxTheApp->GetTopWindow(), post.frame);
    select(kMenuDeviceSetup);
    EXPECT_EQ(setup.made, 1);
    EXPECT_EQ(wxTheApp->GetTopWindow(), setup.frame) << "the open window comes to the front";
    EXPECT_EQ(dialogs.messages().size(), 2u);
}

TEST_F(TrayMenu, ExitRemovesTheIcon)
{
    select(kMenuExit);
    EXPECT_EQ(trayIcon, nullptr);
    qalvo::test::PumpEvents();  // the icon is deleted once its event is over
}
