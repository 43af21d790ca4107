// The tray icon and its menu, driven with menu events: connect to a
// simulated logger, the tool windows, disconnect, exit.
#include "shell/ui/QalvoTaskBarIcon.h"

#include "conversion/ui/PostProcessFrame.h"
#include "livedata/ui/LiveDataFrame.h"
#include "parameters/OBDData.h"
#include "platform/ui/AppIcons.h"
#include "setup/ui/DeviceSetupFrame.h"
#include "shell/TrayConnection.h"
#include "transport/IO_Module.h"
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

class TrayMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        // The simulator is started before anything else because later tests point the fake
        // enumerator at its slave path; if it cannot start, the message it filled into `error` is
        // reported and the test stops.
        ASSERT_TRUE(sim.start(&error)) << error;
        enumerator = std::make_shared<qalvo::test::FakeEnumerator>();
        DeviceBuild build = MainDeviceBuild();
        // With this enumerator, discovery sees only what a test puts into `enumerator->devices`,
        // which is empty unless the test fills it, so an empty list makes a connect fall back to
        // the port choice.
        build.enumerator = enumerator;
        record = std::make_unique<J2534Device>(std::move(build));
        // `deviceRecord` points at the record this fixture owns; TearDown clears it before
        // `record.reset()`, so it never outlives the record.
        deviceRecord = record.get();
        // Image handlers have to be registered before `icons.Load()` reads the image files.
        wxInitAllImageHandlers();
        ASSERT_TRUE(icons.Load()) << "the images are drawn into the data folder at build time";
        icon = new QalvoTaskBarIcon();
        // `trayIcon` is set to the same icon as `icon`. The exit item clears it, and TearDown
        // deletes `icon` only while `trayIcon` is still set, so an icon that exit already took
        // away is not deleted a second time.
        trayIcon = icon;
        icon->ShowState();
        // The registry is owned here and exposed through `obdData`; TearDown clears `obdData`
        // before resetting the registry, so no window is left reading it after it is freed.
        registry = std::make_unique<OBDData>(true);
        obdData = registry.get();
    }
    void TearDown() override
    {
        // Tool windows a test left open are force-closed (Close(true)) while the registry and icon
        // they may use still exist.
        if (openDeviceSetupFrame)
            openDeviceSetupFrame->Close(true);
        if (openPostProcessFrame)
            openPostProcessFrame->Close(true);
        CloseLiveDataFrame();
        // Pumping runs the close and destroy events queued above before the registry and icon go
        // away.
        qalvo::test::PumpEvents();
        obdData = nullptr;
        registry.reset();
        if (trayIcon) {
            trayIcon = nullptr;
            delete icon;
        }
        // A second pump lets events queued by deleting the icon run before the connection state is
        // cleared.
        qalvo::test::PumpEvents();
        deviceRecord = nullptr;
        // `serialLink` and `deviceConnected` are reset so the next test starts disconnected even
        // if this one left a connection open; the record is freed only after that, and the
        // simulator is stopped last.
        serialLink = nullptr;
        deviceConnected = false;
        record.reset();
        sim.stop();
    }

    // Builds the menu as a click does and selects the item `id` in it.
    std::unique_ptr<wxMenu> select(int id)
    {
        std::unique_ptr<wxMenu> menu(icon->CreatePopupMenu());
        // The event is sent to the menu itself, as choosing an item does, and the EXPECT fails if
        // no handler took the id. PumpEvents then runs whatever the handler queued, such as
        // opening a window or deleting the icon.
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetEventObject(menu.get());
        EXPECT_TRUE(menu->ProcessEvent(event)) << "item " << id;
        qalvo::test::PumpEvents();
        return menu;
    }
    std::string connectLabel()
    {
        std::unique_ptr<wxMenu> menu(icon->CreatePopupMenu());
        // Label and check state in one string, e.g. "Connect to Device [ ]" before connecting and
        // "Connected to Device [x]" after, so a single comparison covers both.
        return menu->GetLabel(kMenuConnect).ToStdString() + (menu->IsChecked(kMenuConnect) ? " [x]" : " [ ]");
    }
    qalvo::test::TestSettings settings;  // the trace log goes to its SavePath
    sim::LoggerSim sim;
    std::shared_ptr<qalvo::test::FakeEnumerator> enumerator;
    std::unique_ptr<J2534Device> record;
    AppIcons icons;
    QalvoTaskBarIcon* icon = nullptr;
    std::unique_ptr<OBDData> registry;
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
    // After the title and separator are dropped, index 0 is the first item the program adds.
    items.erase(items.begin(), items.begin() + 2);
    // Seven entries: two tool items, a separator, connect, live scantool, a separator and exit.
    // Connect (id 4) comes before Live Scantool (id 3), so the order is not the order of the ids.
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
    // One device on the simulator's slave path, so discovery connects without a port choice; the
    // empty dialog record at the end of the test confirms that no question was asked.
    enumerator->devices = {{"Qalvo LLC", "Qalvo Logger (pts)", sim.slavePath()}};
    EXPECT_EQ(connectLabel(), "Connect to Device [ ]");
    select(kMenuConnect);
    ASSERT_TRUE(deviceConnected);
    ASSERT_NE(serialLink, nullptr);
    EXPECT_EQ(connectLabel(), "Connected to Device [x]");
    EXPECT_EQ(icon->connection().Tooltip(), "Qalvo Software - connected on " + sim.slavePath());

    select(kMenuLiveData);
    LiveDataFrame* live = openLiveDataFrame;
    ASSERT_NE(live, nullptr);
    // Selecting the item a second time has to give back the same frame pointer rather than a
    // second window.
    select(kMenuLiveData);
    EXPECT_EQ(openLiveDataFrame, live) << "one window, raised when asked for again";

    // The same item now toggles off, and disconnecting also closes the live window.
    select(kMenuConnect);
    EXPECT_FALSE(deviceConnected);
    EXPECT_EQ(serialLink, nullptr);
    EXPECT_EQ(record->Link(), nullptr);
    EXPECT_EQ(openLiveDataFrame, nullptr) << "closed with the connection";
    EXPECT_EQ(connectLabel(), "Connect to Device [ ]");
    EXPECT_TRUE(dialogs.records.empty());
}

TEST_F(TrayMenu, LiveScantoolConnectsThroughTheExtraPortFirst)
{
    const std::string ports = sim.slavePath();
    // The variable lasts only for this scope. ConnectablePorts appends its entries after the
    // system's ports, so the last index offered is the simulator, and that index is queued as the
    // person's choice.
    qalvo::test::ScopedEnv env("QALVO_EXTRA_PORTS", ports.c_str());
    const std::vector<std::string> offered = ConnectablePorts();
    dialogs.choices_.push_back(static_cast<int>(offered.size()) - 1);
    select(kMenuLiveData);
    EXPECT_EQ(dialogs.count("choose"), 1u);
    EXPECT_EQ(dialogs.lastChoices, offered);
    ASSERT_TRUE(deviceConnected);
    EXPECT_NE(openLiveDataFrame, nullptr) << "connected and opened in the same action";
}

TEST_F(TrayMenu, LiveScantoolWithoutAConnectionSaysSo)
{
    // The enumerator list is empty and no choice is queued, so discovery fails and the port
    // question ends cancelled.
    select(kMenuLiveData);  // no logger, the port choice cancelled
    EXPECT_FALSE(deviceConnected);
    EXPECT_EQ(openLiveDataFrame, nullptr);
    const auto messages = dialogs.messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Error - device not connected.\nPlease connect before using the Live Data screen.");
}

TEST_F(TrayMenu, ToolWindowsOpenOnceEach)
{
    select(kMenuDeviceSetup);
    DeviceSetupFrame* setup = openDeviceSetupFrame;
    ASSERT_NE(setup, nullptr);
    select(kMenuProcessData);
    PostProcessFrame* post = openPostProcessFrame;
    ASSERT_NE(post, nullptr);
    select(kMenuDeviceSetup);
    select(kMenuProcessData);
    EXPECT_EQ(openDeviceSetupFrame, setup) << "the open window comes to the front";
    EXPECT_EQ(openPostProcessFrame, post);
    EXPECT_TRUE(dialogs.messages().empty());
}

TEST_F(TrayMenu, ExitRemovesTheIcon)
{
    select(kMenuExit);
    EXPECT_EQ(trayIcon, nullptr);
    qalvo::test::PumpEvents();  // the icon is deleted once its event is over
}

// A left click shows the menu as a right click does. GTK reports the click as
// the button going down.
TEST_F(TrayMenu, LeftClickAsksForTheMenu)
{
    // Counts the requests instead of building a menu; reaching this override shows that the
    // left-button-down event is routed to the popup menu.
    struct CountingIcon : QalvoTaskBarIcon {
        int asked = 0;
        wxMenu* CreatePopupMenu() override
        {
            ++asked;
            return nullptr;  // nothing to pop up under the test's display
        }
    } counting;
    wxTaskBarIconEvent click(wxEVT_TASKBAR_LEFT_DOWN, &counting);
    // ProcessEvent returns true only if some handler took the event.
    EXPECT_TRUE(counting.ProcessEvent(click));
    EXPECT_EQ(counting.asked, 1);
}
