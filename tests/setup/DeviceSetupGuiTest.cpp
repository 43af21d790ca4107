// The device-setup window in both modes: choosing rows from several tables,
// moving and removing them, saving and loading the configuration, and the
// live scan tool's "Update".
#include "parameters/ui/J1939ChooserView.h"
#include "parameters/ui/TableChooserView.h"
#include "parameters/ui/ValueChooserView.h"
#include "setup/ConfigFile.h"
#include "tests/setup/SetupWindowFixture.h"

#include <wx/listctrl.h>

using namespace qalvo;
using qalvo::test::PumpEvents;
using qalvo::test::ReadFile;
using qalvo::test::WriteFile;

namespace {

// Adds a helper that fills the setup window through its choosers. The fixture supplies the window
// opener, the event helpers click, choose, select and column, and the queued dialog answers.
class DeviceSetupGui : public qalvo::test::SetupWindowFixture {
protected:
    // Picks one row from each of a few tables, in this order:
    // raw CAN 7DF, J1939 engine speed from 1C, the database signal, mode $01, minimum time 100.
    void pickRows(DeviceSetupFrame* f)
    {
        // Rows land in the order they are inserted, and the device-list check in the main test
        // depends on that order. Raw CAN "7df" becomes E000007DF, with C0100000000000007DF as its
        // code.
        f->ChooseType("CAN#1 Raw by ID");
        auto* can = dynamic_cast<ValueChooserView*>(f->Choosers().viewFor("CAN#1 Raw by ID"));
        ASSERT_NE(can, nullptr);
        can->valueText()->SetValue("7df");
        click(f, DeviceSetupFrame::ID_INSERT);

        f->ChooseType("J1939");
        auto* j1939 = dynamic_cast<J1939ChooserView*>(f->Choosers().viewFor("J1939"));
        ASSERT_NE(j1939, nullptr);
        // Combo index 3 with source 1C gives P1C00F004.
        j1939->comboBox()->SetSelection(3);
        j1939->sourceBox()->SetValue("1C");
        click(f, DeviceSetupFrame::ID_INSERT);

        f->ChooseType("CAN#1 db++ database");
        // Select All on the database table inserts its one signal here, E00000001.
        click(f, DeviceSetupFrame::ID_SELECT_ALL);

        f->ChooseType("Mode $01 Sensors");
        PidChooserView* m01 = f->Choosers().viewFor("Mode $01 Sensors");
        // Sensor index 1 gives B00000101.
        m01->comboBox()->SetSelection(1);
        click(f, DeviceSetupFrame::ID_INSERT);

        f->ChooseType("Enforce minimum time (previous parameter) (1 = 1ms)");
        auto* mtp = dynamic_cast<ValueChooserView*>(
            f->Choosers().viewFor("Enforce minimum time (previous parameter) (1 = 1ms)"));
        // Interval index 2 gives L00000064; 0x64 is the 100 named in the heading comment.
        choose(mtp->intervalCombo(), 2);
        click(f, DeviceSetupFrame::ID_INSERT);
    }
};

} // namespace

TEST_F(DeviceSetupGui, PickMoveRemoveSaveLoadClose)
{
    DeviceSetupFrame* f = OpenDeviceSetupFrame();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(openDeviceSetupFrame, f);
    EXPECT_EQ(OpenDeviceSetupFrame(), f);  // a second request raises the same window
    // Mode 1 is the plain setup window. It has no radio combo and one type entry per registry
    // table. Up and Down are off while nothing is selected. The name and code lists are hidden but
    // kept in step with the device list.
    EXPECT_EQ(f->GetSetupMode(), 1);
    EXPECT_EQ(f->GetTitle(), "Qalvo Device Setup");
    EXPECT_EQ(f->RadioCombo(), nullptr);
    EXPECT_EQ(f->TypeCombo()->GetCount(), obd.tableNames().size());
    EXPECT_FALSE(f->UpButton()->IsEnabled());
    EXPECT_FALSE(f->DownButton()->IsEnabled());
    EXPECT_FALSE(f->NameList()->IsShown());
    EXPECT_FALSE(f->CodeList()->IsShown());

    // Choosing a type hides the previous chooser.
    PidChooserView* m01 = f->Choosers().viewFor("Mode $01 Sensors");
    EXPECT_TRUE(m01->comboBox()->IsShown());
    // Index 1 is another table, so the Mode $01 chooser shown by default is hidden.
    choose(f->TypeCombo(), 1);
    EXPECT_FALSE(m01->comboBox()->IsShown());

    pickRows(f);
    EXPECT_EQ(column(f->DeviceList()),
              (std::vector<std::string>{"E000007DF", "P1C00F004", "E00000001", "B00000101", "L00000064"}));
    EXPECT_EQ(column(f->CodeList()).at(0), "C0100000000000007DF");
    EXPECT_EQ(column(f->NameList()), column(f->DeviceList(), 1));

    // Up on the second row: it becomes the first and stays selected, with its hidden rows.
    ConfigList before = f->Rows();
    select(f->DeviceList(), 1);
    EXPECT_TRUE(f->UpButton()->IsEnabled());
    EXPECT_TRUE(f->DownButton()->IsEnabled());
    click(f, DeviceSetupFrame::ID_UP);
    EXPECT_EQ(f->Rows().at(0), before.at(1));
    EXPECT_EQ(f->Rows().at(1), before.at(0));
    // The selection follows the row to index 0, where Up is disabled.
    EXPECT_EQ(f->DeviceList()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 0);
    EXPECT_FALSE(f->UpButton()->IsEnabled());
    click(f, DeviceSetupFrame::ID_UP);  // the first row goes nowhere
    EXPECT_EQ(f->Rows().at(0), before.at(1));
    // Down undoes the earlier Up, so the order is the original again.
    click(f, DeviceSetupFrame::ID_DOWN);
    EXPECT_EQ(f->Rows().rows(), before.rows());

    // Down on the last row does nothing; Delete on it selects the new last row.
    select(f->DeviceList(), 4);
    EXPECT_FALSE(f->DownButton()->IsEnabled());
    click(f, DeviceSetupFrame::ID_DOWN);
    EXPECT_EQ(f->Rows().rows(), before.rows());
    // Deleting the last of five rows selects the new last row, index 3.
    click(f, DeviceSetupFrame::ID_DELETE);
    EXPECT_EQ(f->Rows().count(), 4);
    EXPECT_EQ(f->DeviceList()->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED), 3);

    // Insert with the third row selected puts the new row before it.
    select(f->DeviceList(), 2);
    // The raw CAN chooser still holds "7df" from pickRows, so the new row is E000007DF, inserted
    // before the selected row.
    f->ChooseType("CAN#1 Raw by ID");
    click(f, DeviceSetupFrame::ID_INSERT);
    EXPECT_EQ(column(f->DeviceList()).at(2), "E000007DF");
    EXPECT_EQ(f->Rows().count(), 5);

    // Save: folder and format chosen through the dialogs.
    f->EngineSpeedBox()->SetValue(true);
    // Each save uses one queued folder and one queued format choice: 0 writes config.txt and 1
    // writes config.obd.
    dialogs.paths.push_back(dir.path());
    dialogs.choices_.push_back(0);
    click(f, DeviceSetupFrame::ID_SAVE);
    const ConfigList saved = f->Rows();
    const std::string text = ReadFile(dir / "config.txt");
    EXPECT_EQ(text, ConfigFile::configText(saved, true, obd));
    EXPECT_EQ(text.substr(0, 10), "K00000001|");

    dialogs.paths.push_back(dir.path());
    dialogs.choices_.push_back(1);
    click(f, DeviceSetupFrame::ID_SAVE);
    EXPECT_EQ(ReadFile(dir / "config.obd"), ConfigFile::obdText(saved, obd));

    // A cancelled save writes nothing.
    click(f, DeviceSetupFrame::ID_SAVE);
    EXPECT_EQ(dialogs.messages().back(), "Error writing file.");

    // Reset, then Load brings the rows and the option back.
    click(f, DeviceSetupFrame::ID_RESET);
    EXPECT_EQ(f->Rows().count(), 0);
    EXPECT_EQ(f->NameList()->GetItemCount(), 0);
    // The box is unticked first so the load visibly ticks it again from the file's K item.
    f->EngineSpeedBox()->SetValue(false);
    dialogs.paths.push_back(dir / "config.txt");
    click(f, DeviceSetupFrame::ID_LOAD);
    EXPECT_EQ(f->Rows().rows(), saved.rows());
    EXPECT_TRUE(f->EngineSpeedBox()->GetValue());

    // A file without the option unticks it; a cancelled load changes nothing.
    WriteFile(dir / "other.txt", "B0000010C\nM01FF0000000098C560\n");
    // other.txt has no K item, so loading it unticks the box and replaces the list with its one
    // row.
    dialogs.paths.push_back(dir / "other.txt");
    click(f, DeviceSetupFrame::ID_LOAD);
    EXPECT_FALSE(f->EngineSpeedBox()->GetValue());
    EXPECT_EQ(column(f->DeviceList()), std::vector<std::string>{"B0000010C"});
    // With no path queued, the load cannot open a file and the list keeps that one row.
    click(f, DeviceSetupFrame::ID_LOAD);
    EXPECT_EQ(dialogs.messages().back(), "Error opening file.");
    EXPECT_EQ(f->Rows().count(), 1);

    // A file without a usable row keeps the list, and says why.
    WriteFile(dir / "picture.txt", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    dialogs.paths.push_back(dir / "picture.txt");
    // Binary content is refused with the two-line message, and the list is unchanged.
    click(f, DeviceSetupFrame::ID_LOAD);
    EXPECT_EQ(dialogs.messages().back(),
              "Config file not loaded: it holds bytes that are not text.\nThe list was left as it was.");
    EXPECT_EQ(column(f->DeviceList()), std::vector<std::string>{"B0000010C"});

    f->Close();
    // The window is cleared from openDeviceSetupFrame only after pending events have been
    // processed.
    PumpEvents();
    EXPECT_EQ(openDeviceSetupFrame, nullptr);
}

TEST_F(DeviceSetupGui, ChooseReadoutsRefusesSettings)
{
    DeviceSetupFrame* f = OpenDeviceSetupFrame();
    f->ChooseType("Set OBD Request ID");
    // A settings type such as Set OBD Request ID opens no chooser and shows the manufacturer
    // message instead.
    click(f, DeviceSetupFrame::ID_CHOOSE_READOUTS);
    EXPECT_EQ(openAddReadoutFrame, nullptr);
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Invalid manufacturer selected"});
    // Every chooser shows once without complaint.
    for (unsigned i = 0; i < f->TypeCombo()->GetCount(); ++i)
        choose(f->TypeCombo(), int(i));
    PumpEvents();
}

namespace {

// The live scan tool's page: three lists and three arrays.
struct LivePage {
    // A frame owns the three lists that the live window fills. The config list and device codes
    // start with "old" so a test can tell whether Update replaced them or left them alone.
    LivePage()
    {
        frame = new wxFrame(nullptr, wxID_ANY, "Live");
        configList = new wxListCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
        configList->AppendColumn("PID");
        configList->AppendColumn("Description");
        configList->AppendColumn("Data");
        descList = new wxListCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
        descList->AppendColumn("Description");
        paramCodeList = new wxListCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
        paramCodeList->AppendColumn("Code");
        configList->InsertItem(0, "old");
        deviceCodes = {"old"};
    }
    DeviceSetupFrame* open()
    {
        // The setup window gets pointers into this page's arrays and writes into them on Update.
        return OpenLiveDeviceSetupFrame(configList, descList, paramCodeList, &deviceCodes, &paramCodes,
                                        &deviceParamCodes);
    }
    wxFrame* frame;
    wxListCtrl *configList, *descList, *paramCodeList;
    std::vector<std::string> deviceCodes, paramCodes;
    std::vector<std::vector<std::string>> deviceParamCodes;
};

} // namespace

TEST_F(DeviceSetupGui, LiveModeUpdateFillsThePage)
{
    LivePage page;
    DeviceSetupFrame* f = page.open();
    ASSERT_NE(f, nullptr);
    // Mode 2 is the live window. A second open returns the same window, and its radio combo has 84
    // entries and starts at "Radio Disabled".
    EXPECT_EQ(f->GetSetupMode(), 2);
    EXPECT_EQ(page.open(), f);
    ASSERT_NE(f->RadioCombo(), nullptr);
    EXPECT_EQ(f->RadioCombo()->GetCount(), 84u);
    EXPECT_EQ(toBytes(f->RadioCombo()->GetValue()), "Radio Disabled");

    // A radio channel item in a loaded file sets the channel.
    WriteFile(dir / "radio.txt", "K00020005|K00000001|B0000010C\nM01FF0000000098C560|M01FF0000000098C560\n");
    dialogs.paths.push_back(dir / "radio.txt");
    click(f, DeviceSetupFrame::ID_LOAD);
    EXPECT_EQ(toBytes(f->RadioCombo()->GetValue()), "05");
    EXPECT_EQ(f->Rows().count(), 2);

    f->ChooseType("Enforce minimum time (entire group) (1 = 1ms)");
    click(f, DeviceSetupFrame::ID_INSERT);
    // Update fills the page and closes the window. The "old" row is replaced by the two B0000010C
    // rows and the J00000000 group-time row. deviceCodes keeps one B0000010C, and deviceParamCodes
    // holds one group with the two M01 pcodes.
    click(f, DeviceSetupFrame::ID_UPDATE);
    PumpEvents();
    EXPECT_EQ(openDeviceSetupFrame, nullptr);
    EXPECT_EQ(column(page.configList), (std::vector<std::string>{"B0000010C", "B0000010C", "J00000000"}));
    EXPECT_EQ(column(page.configList, 1).at(0), "Engine RPM");
    EXPECT_EQ(column(page.descList).at(0), "Engine RPM");
    EXPECT_EQ(column(page.paramCodeList).at(2), "MTG0000000000000000");
    EXPECT_EQ(page.deviceCodes, std::vector<std::string>{"B0000010C"});
    EXPECT_EQ(page.paramCodes.size(), 3u);
    ASSERT_EQ(page.deviceParamCodes.size(), 1u);
    EXPECT_EQ(page.deviceParamCodes[0],
              (std::vector<std::string>{"M01FF0000000098C560", "M01FF0000000098C560"}));
    // The page's frame owns its lists, and the test destroys it itself.
    page.frame->Destroy();
    PumpEvents();
}

TEST_F(DeviceSetupGui, LiveModeClosesWhenTheLiveWindowClosesFirst)
{
    auto page = std::make_unique<LivePage>();
    DeviceSetupFrame* f = page->open();
    ASSERT_NE(f, nullptr);
    f->ChooseType("Mode $01 Sensors");
    click(f, DeviceSetupFrame::ID_INSERT);
    // Destroying the live frame first closes the setup window without an Update, so deviceCodes
    // still holds "old".
    page->frame->Destroy();
    PumpEvents();
    EXPECT_EQ(openDeviceSetupFrame, nullptr);
    EXPECT_EQ(page->deviceCodes, std::vector<std::string>{"old"});
}

TEST_F(DeviceSetupGui, TrayWindowBlocksTheLiveMode)
{
    DeviceSetupFrame* tray = OpenDeviceSetupFrame();
    LivePage page;
    // While the plain setup window is open, live mode is refused with a message and open returns
    // null; the open window stays.
    EXPECT_EQ(page.open(), nullptr);
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Device Setup Frame must be closed in order to proceed."});
    EXPECT_EQ(openDeviceSetupFrame, tray);
    page.frame->Destroy();
    PumpEvents();
}
