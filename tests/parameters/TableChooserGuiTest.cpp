// The registry's choosers in a window like the device-setup window: every
// kind of table, insertion into the three lists, and nothing left dangling
// once the window is gone.
#include "parameters/J1939PidData.h"
#include "parameters/OBDData.h"
#include "parameters/ui/CanDbChooserView.h"
#include "parameters/ui/J1939ChooserView.h"
#include "parameters/ui/ListCtrlParameterLists.h"
#include "parameters/ui/RawObdChooserView.h"
#include "parameters/ui/TableChooserView.h"
#include "parameters/ui/ValueChooserView.h"
#include "tests/gui/GuiHarness.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/listctrl.h>

using namespace qalvo;
using qalvo::test::PumpEvents;
using qalvo::test::RecordingDialogs;

namespace {

// Converts through the buffer's own length, so a zero byte inside the text is kept instead of
// ending the std::string early.
std::string text(const wxString& s)
{
    const wxScopedCharBuffer b = s.To8BitData();
    return std::string(b.data(), b.length());
}

// Builds a top-level frame like the setup window: a row of choosers above three report lists. Only
// the first table's chooser is visible at the start, and lists holds null controls until a test
// connects it to the real lists.
class SetupWindow : public ::testing::Test {
protected:
    SetupWindow()
    {
        frame = new wxFrame(nullptr, wxID_ANY, "Setup");
        auto* column = new wxBoxSizer(wxVERTICAL);
        auto* choosers = new wxBoxSizer(wxHORIZONTAL);
        column->Add(choosers, 0, wxEXPAND);
        // The device list gets id 12 and single selection. The chooser builder gets ids 4, 6, 5
        // and 14, and the manufacturer chooser's select button is later expected to carry 6.
        deviceList = new wxListCtrl(frame, 12, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_SINGLE_SEL);
        deviceList->AppendColumn("Parameter");
        deviceList->AppendColumn("Description");
        nameList = new wxListCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
        nameList->AppendColumn("Description");
        codeList = new wxListCtrl(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
        codeList->AppendColumn("Code");
        column->Add(deviceList, 1, wxEXPAND);
        column->Add(nameList, 0);
        column->Add(codeList, 0);
        // The name and code lists stay hidden but still receive rows, so lastRow can read the same
        // index from all three lists.
        nameList->Hide();
        codeList->Hide();
        // All choosers are built into one horizontal sizer and then all but the first are hidden,
        // so the window fits around a single visible chooser.
        for (const auto& name : obd.tableNames())
            view.buildTableChooser(name, choosers, 4, 6, 5, 14, frame);
        view.hideAllChoosers();
        view.showChooser(obd.tableNames().at(0));
        frame->SetSizerAndFit(column);
        frame->Show();
        // Pumping events lets the frame finish showing before any test checks IsShown on its
        // controls.
        PumpEvents();
    }
    // Destroy only schedules the deletion, and the event pump afterwards carries it out. A test
    // that has already closed the frame sets it to null, so it is not destroyed twice.
    ~SetupWindow() override
    {
        if (frame)
            frame->Destroy();
        PumpEvents();
    }

    // Inserts the chosen type's choice at the end; the row it made.
    bool insert(const std::string& type)
    {
        // Hiding every chooser and then showing this one matches a user picking the type before
        // inserting. Passing the current item count as the position appends the new row after the
        // existing ones.
        view.hideAllChoosers();
        view.showChooser(type);
        return view.insertSelectedParameters(type, deviceList->GetItemCount(), lists);
    }
    std::vector<std::string> lastRow() const
    {
        // Reads the newest row: both columns of the device list, then the same row of the hidden
        // name and code lists. With an empty list r would be -1, so it is only called after an
        // insert succeeds.
        long r = deviceList->GetItemCount() - 1;
        return {text(deviceList->GetItemText(r, 0)), text(deviceList->GetItemText(r, 1)),
                text(nameList->GetItemText(r)), text(codeList->GetItemText(r))};
    }

    // Declared first, so these are built before obd and view and destroyed after them. dialogs
    // keeps the messages shown, and the tests read them back through messages() and count().
    qalvo::test::TestSettings settings;
    RecordingDialogs dialogs;
    OBDData obd{true};
    TableChooserView view{obd};
    wxFrame* frame = nullptr;
    wxListCtrl* deviceList = nullptr;
    wxListCtrl* nameList = nullptr;
    wxListCtrl* codeList = nullptr;
    ListCtrlParameterLists lists{nullptr, nullptr, nullptr};
};

} // namespace

// Each successful insert appends one row: raw CAN, response mask, minimum time, raw OBD, J1939 and
// Mode $01. The three lists therefore hold six rows at the file-table step, and each failed insert
// adds none.
TEST_F(SetupWindow, EveryKindOfChooserInserts)
{
    lists = ListCtrlParameterLists(deviceList, nameList, codeList);

    // Raw CAN identifiers: a text box.
    auto* can = dynamic_cast<ValueChooserView*>(view.viewFor("CAN#2 Raw by ID"));
    ASSERT_NE(can, nullptr);
    ASSERT_NE(can->valueText(), nullptr);
    // The raw CAN text box stays hidden until its type is shown; insert() shows it, as the checks
    // after the insert confirm.
    EXPECT_FALSE(can->valueText()->IsShown());
    can->valueText()->SetValue("7df");
    ASSERT_TRUE(insert("CAN#2 Raw by ID"));
    EXPECT_TRUE(can->valueText()->IsShown());
    EXPECT_TRUE(can->insertButton()->IsShown());
    EXPECT_EQ(can->chooseButton(), nullptr);
    EXPECT_EQ(lastRow(), (std::vector<std::string>{"F000007DF", "CAN Packet: ID 0x7df", "CAN Packet: ID 0x7df",
                                                   "C0200000000000007DF"}));
    // Text that is not hex must fail the insert and produce a single message quoting it, and the
    // list stays at one row.
    can->valueText()->SetValue("xyz");
    EXPECT_FALSE(insert("CAN#2 Raw by ID"));
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Could not interpret: xyz"});
    EXPECT_EQ(deviceList->GetItemCount(), 1);

    // OBD address setting: a text box; 0x1FFFFFFF is a value like any other.
    auto* rsm = dynamic_cast<ValueChooserView*>(view.viewFor("Set OBD Response Mask"));
    ASSERT_NE(rsm, nullptr);
    rsm->valueText()->SetValue("1FFFFFFF");
    ASSERT_TRUE(insert("Set OBD Response Mask"));
    EXPECT_EQ(lastRow()[0], "Y1FFFFFFF");
    EXPECT_EQ(lastRow()[3], "RSM000000001FFFFFFF");
    // Showing the mask chooser hid the raw CAN box again, so only one chooser is visible at a
    // time.
    EXPECT_FALSE(can->valueText()->IsShown());

    // Minimum time: an editable combo box of times.
    auto* mtg = dynamic_cast<ValueChooserView*>(view.viewFor("Enforce minimum time (entire group) (1 = 1ms)"));
    ASSERT_NE(mtg, nullptr);
    ASSERT_NE(mtg->intervalCombo(), nullptr);
    // The combo starts on its first entry and lists nine times. Entry 4 gives the code 0x3E8,
    // which is 1000 at 1 ms per unit, and the row describes it as 1.000 sec.
    EXPECT_EQ(text(mtg->intervalCombo()->GetValue()), "0 (Full speed)");
    EXPECT_EQ(mtg->intervalCombo()->GetCount(), 9u);
    mtg->intervalCombo()->SetSelection(4);
    ASSERT_TRUE(insert("Enforce minimum time (entire group) (1 = 1ms)"));
    EXPECT_EQ(lastRow(), (std::vector<std::string>{"J000003E8", "Enforce min time (group): 1.000 sec",
                                                   "Enforce min time (group): 1.000 sec", "MTG00000000000003E8"}));
    // A negative typed time fails, and the count going from one to two shows that exactly one new
    // message was added.
    mtg->intervalCombo()->SetValue("-5");
    EXPECT_FALSE(insert("Enforce minimum time (entire group) (1 = 1ms)"));
    EXPECT_EQ(dialogs.count("message"), 2u);

    // Raw OBD request: mode combo and PID box.
    auto* raw = dynamic_cast<RawObdChooserView*>(view.viewFor("Create Raw OBD request"));
    ASSERT_NE(raw, nullptr);
    // The mode combo shows a placeholder until a mode is set. Mode 22 and PID 1234 then appear in
    // the device code, the description and the code column.
    EXPECT_EQ(text(raw->modeCombo()->GetValue()), "Mode");
    raw->modeCombo()->SetValue("22");
    raw->pidText()->SetValue("1234");
    ASSERT_TRUE(insert("Create Raw OBD request"));
    EXPECT_EQ(lastRow(), (std::vector<std::string>{"C00221234", "Raw decode for Mode 22 Pid 1234",
                                                   "Raw decode for Mode 22 Pid 1234", "ORW2200000000001234"}));

    // J1939: the parameter combo and the source-address box.
    auto* j1939 = dynamic_cast<J1939ChooserView*>(view.viewFor("J1939"));
    ASSERT_NE(j1939, nullptr);
    ASSERT_NE(j1939->sourceBox(), nullptr);
    EXPECT_EQ(text(j1939->sourceBox()->GetValue()), "FF (00-FE, FF all)");
    j1939->comboBox()->SetSelection(3);  // the fourth F004 record: engine speed
    // The source 1C appears near the start of the device code P1C00F004, and the chosen parameter
    // F004 fills its end.
    j1939->sourceBox()->SetValue("1C");
    ASSERT_TRUE(insert("J1939"));
    EXPECT_TRUE(j1939->sourceBox()->IsShown());
    EXPECT_EQ(lastRow()[0], "P1C00F004");
    EXPECT_EQ(lastRow()[1], "Engine Speed (rpm)");
    EXPECT_EQ(lastRow()[3].substr(0, 5), "JLG1B");
    // 1FF is outside the 00-FE range given in the box's default text, so the insert fails and a
    // third message is recorded.
    j1939->sourceBox()->SetValue("1FF");
    EXPECT_FALSE(insert("J1939"));
    EXPECT_EQ(dialogs.count("message"), 3u);

    // A file table: the base chooser.
    PidChooserView* m01 = view.viewFor("Mode $01 Sensors");
    ASSERT_NE(m01, nullptr);
    // Inserting the first Mode $01 record must keep all three lists in step at six rows.
    m01->comboBox()->SetSelection(0);
    ASSERT_TRUE(insert("Mode $01 Sensors"));
    EXPECT_EQ(lastRow()[0].substr(0, 7), "B000001");
    EXPECT_EQ(deviceList->GetItemCount(), 6);
    EXPECT_EQ(nameList->GetItemCount(), 6);
    EXPECT_EQ(codeList->GetItemCount(), 6);

    // The chosen table for the readout chooser.
    EXPECT_TRUE(view.selectChosenTable());
    EXPECT_EQ(obd.currentMcode(), "M01");
    view.hideAllChoosers();
    view.showChooser("Set OBD Request ID");
    EXPECT_FALSE(view.selectChosenTable());
    view.hideAllChoosers();
    view.showChooser("Manufacturer-specific");
    // The manufacturer chooser has no chosen entry (-1) but shows its combo and select button.
    // Choosing entry 2 makes that manufacturer's table current, yet parameters cannot be inserted
    // from this chooser.
    EXPECT_EQ(view.chosenEntry(), -1);
    ASSERT_NE(view.manufacturerCombo(), nullptr);
    EXPECT_TRUE(view.manufacturerCombo()->IsShown());
    EXPECT_TRUE(view.selectPidsButton()->IsShown());
    EXPECT_EQ(view.selectPidsButton()->GetId(), 6);
    EXPECT_EQ(text(view.manufacturerCombo()->GetValue()), "00 - Toyota");
    view.manufacturerCombo()->SetSelection(2);
    EXPECT_TRUE(view.selectChosenTable());
    EXPECT_EQ(obd.currentMcode(), "FRD");
    EXPECT_FALSE(view.insertSelectedParameters("Manufacturer-specific", 0, lists));

    // The CAN database tables have their own chooser.
    EXPECT_NE(dynamic_cast<CanDbChooserView*>(view.viewFor("CAN#1 db++ database")), nullptr);
    EXPECT_NE(dynamic_cast<CanDbChooserView*>(view.viewFor("CAN#2 db++ database")), nullptr);

    // Every chooser shows and hides.
    for (const auto& name : obd.tableNames()) {
        view.hideAllChoosers();
        view.showChooser(name);
        view.onChooserChanged(name);
        frame->Layout();
    }
    PumpEvents();
}

TEST_F(SetupWindow, ReadoutChooserSourceBoxGoesWithItsWindow)
{
    // The readout window's J1939 source box writes to the table's source text under key 42.
    // Destroying that window must reset the text and clear the chooser's pointer to the box.
    auto& j1939 = dynamic_cast<J1939PidData&>(*obd.table("JLG"));
    auto* readout = new wxFrame(nullptr, wxID_ANY, "Choose Readouts");
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    // The J1939 table has to be selected for addSourceControls to add its box; 42 is the key its
    // text is stored under.
    ASSERT_TRUE(obd.selectListedTable(obd.findEntry("JLG")));
    auto chooser = addSourceControls(obd, 42, sizer, readout);
    readout->SetSizerAndFit(sizer);
    readout->Show();
    auto* box = dynamic_cast<J1939ChooserView&>(*chooser).readoutSourceBox();
    ASSERT_NE(box, nullptr);
    box->SetValue("1C (Engine)");
    EXPECT_EQ(j1939.sourceText(42), "1C (Engine)");
    EXPECT_TRUE(obd.sourceReady(42));
    // With source 1C set, adjusting code 3 for key 42 puts the source in the top byte: 0x1C000003.
    EXPECT_EQ(obd.adjustCode(42, 3), 0x1C000003);
    // That adjusted code selects the same record and source as the setup window's J1939 insert, so
    // the device code matches.
    ASSERT_TRUE(obd.setCurrent(obd.adjustCode(42, 3)));
    EXPECT_EQ(obd.currentDeviceCode(), "P1C00F004");
    EXPECT_EQ(obd.currentCode(42).substr(0, 5), "JLG1B");

    readout->Destroy();
    PumpEvents();
    EXPECT_EQ(j1939.sourceText(42), "FF (00-FE, FF all)");
    EXPECT_EQ(dynamic_cast<J1939ChooserView&>(*chooser).readoutSourceBox(), nullptr);
    EXPECT_TRUE(dialogs.records.empty());

    // Other tables add nothing.
    auto* other = new wxFrame(nullptr, wxID_ANY, "Choose Readouts");
    auto* otherSizer = new wxBoxSizer(wxHORIZONTAL);
    ASSERT_TRUE(obd.selectListedTable(obd.findEntry("M01")));
    addSourceControls(obd, 43, otherSizer, other);
    EXPECT_EQ(otherSizer->GetItemCount(), 0u);
    other->SetSizer(otherSizer);
    other->Destroy();
    PumpEvents();
}

TEST_F(SetupWindow, NothingDanglesAfterTheWindowCloses)
{
    // After the setup window closes, every view call must return false or null, and inserting a
    // row must do nothing. A new view can then rebuild all the choosers in another window.
    lists = ListCtrlParameterLists(deviceList, nameList, codeList);
    // Close(true) forces the close, and the pump deletes the frame. frame is set to null so the
    // fixture's destructor leaves it alone.
    frame->Close(true);
    frame = nullptr;
    PumpEvents();
    EXPECT_EQ(wxTopLevelWindows.GetCount(), 0u);
    // The views and the lists adapter only see that their controls are gone.
    view.hideAllChoosers();
    view.showChooser("CAN#1 Raw by ID");
    EXPECT_FALSE(view.insertSelectedParameters("CAN#1 Raw by ID", 0, lists));
    view.showChooser("J1939");
    EXPECT_FALSE(view.insertSelectedParameters("J1939", 0, lists));
    view.showChooser("Manufacturer-specific");
    EXPECT_FALSE(view.selectChosenTable());
    EXPECT_EQ(view.manufacturerCombo(), nullptr);
    // Inserting a row through an adapter whose controls are gone must not fail.
    lists.insertRow(0, "E000007DF", "x", "C0100000000000007DF");
    // The database file choice no longer has the window to refresh.
    obd.chooseCan1Database();
    EXPECT_EQ(dialogs.count("file"), 1u);
    EXPECT_EQ(obd.can1DatabaseChecksum(), 0u);
    // The table's own source text went with its box.
    EXPECT_EQ(dynamic_cast<J1939PidData&>(*obd.table("JLG")).sourceText(J1939PidData::kTableChooserKey),
              "FF (00-FE, FF all)");
    // Another window builds everything anew.
    auto* again = new wxFrame(nullptr, wxID_ANY, "Setup again");
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    // A second view over the same data builds every chooser into the new frame, and the CAN#1 raw
    // chooser's insert button is visible once its type is shown.
    TableChooserView second(obd);
    for (const auto& name : obd.tableNames())
        second.buildTableChooser(name, sizer, 4, 6, 5, 14, again);
    second.hideAllChoosers();
    second.showChooser("CAN#1 Raw by ID");
    again->SetSizerAndFit(sizer);
    again->Show();
    PumpEvents();
    EXPECT_TRUE(second.viewFor("CAN#1 Raw by ID")->insertButton()->IsShown());
    again->Destroy();
    PumpEvents();
}
