// The readout chooser window: filters, search, sorting, bulk insertion into
// the device-setup window, and what happens when that window closes first.
#include "parameters/ui/TableChooserView.h"
#include "parameters/ui/ValueChooserView.h"
#include "tests/setup/SetupWindowFixture.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>

using namespace qalvo;
using qalvo::test::PumpEvents;

namespace {

class AddReadoutGui : public qalvo::test::SetupWindowFixture {
protected:
    // The device-setup window with the Ford table's readout chooser open.
    AddReadoutFrame* openFord(DeviceSetupFrame*& f)
    {
        f = OpenDeviceSetupFrame();
        f->ChooseType("Manufacturer-specific");
        choose(f->Choosers().manufacturerCombo(), 2);
        click(f, DeviceSetupFrame::ID_CHOOSE_READOUTS);
        return openAddReadoutFrame;
    }
    static void selectAll(wxListCtrl* list)
    {
        for (long i = 0; i < list->GetItemCount(); ++i)
            list->SetItemState(i, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    }
    static void toggle(wxCheckBox* box, bool value)
    {
        box->SetValue(value);
        wxCommandEvent e(wxEVT_CHECKBOX, box->GetId());
        e.SetEventObject(box);
        e.SetInt(value);
        box->GetEventHandler()->ProcessEvent(e);
    }
};

} // namespace

TEST_F(AddReadoutGui, FilterSearchSortAndInsertInBulk)
{
    DeviceSetupFrame* f = nullptr;
    AddReadoutFrame* r = openFord(f);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->GetTitle(), "Choose Readouts");
    ASSERT_NE(r->YearCombo(), nullptr);
    ASSERT_NE(r->ModelCombo(), nullptr);
    ASSERT_NE(r->AllFilterBox(), nullptr);
    EXPECT_EQ(toBytes(r->YearCombo()->GetValue()), "ALL");
    EXPECT_EQ(r->ReadoutList()->GetColumnCount(), 4);  // Year, Model, Pid, Description
    EXPECT_EQ(r->ReadoutList()->GetItemCount(), 4);
    // Nine-character device codes fit their column in the toolkit's font.
    for (const std::string& code : column(r->ReadoutList(), 2))
        EXPECT_GT(r->ReadoutList()->GetColumnWidth(2), r->ReadoutList()->GetTextExtent(fromBytes(code)).x) << code;

    // A second "Choose Readouts" raises the open chooser.
    click(f, DeviceSetupFrame::ID_CHOOSE_READOUTS);
    EXPECT_EQ(openAddReadoutFrame, r);

    // Year 2004 with "ALL" filtered out: only the 2004 row; unchecked, the rows for all years too.
    choose(r->YearCombo(), r->YearCombo()->FindString("2004"));
    EXPECT_EQ(column(r->ReadoutList()), std::vector<std::string>{"2004"});
    toggle(r->AllFilterBox(), false);
    EXPECT_EQ(r->ReadoutList()->GetItemCount(), 3);
    // The "Year" title item goes back to ALL.
    choose(r->YearCombo(), 0);
    EXPECT_EQ(toBytes(r->YearCombo()->GetValue()), "ALL");
    EXPECT_EQ(r->ReadoutList()->GetItemCount(), 4);

    // A model: its rows; with "ALL" let through, the rows for all models too.
    toggle(r->AllFilterBox(), true);
    choose(r->ModelCombo(), r->ModelCombo()->FindString("Sample Pickup"));
    EXPECT_EQ(column(r->ReadoutList(), 1), (std::vector<std::string>{"Sample Pickup", "Sample Pickup"}));
    toggle(r->AllFilterBox(), false);
    EXPECT_EQ(r->ReadoutList()->GetItemCount(), 4);
    choose(r->ModelCombo(), 1);  // the empty item goes back to ALL
    EXPECT_EQ(toBytes(r->ModelCombo()->GetValue()), "ALL");

    // Search in any case; a wildcard pattern.
    r->SearchText()->SetValue("GEAR");
    click(r, AddReadoutFrame::ID_SEARCH);
    EXPECT_EQ(column(r->ReadoutList(), 3), std::vector<std::string>{"Sample Gear Selected"});
    r->SearchText()->SetValue("fluid?temp");
    click(r, AddReadoutFrame::ID_SEARCH);
    EXPECT_EQ(r->ReadoutList()->GetItemCount(), 2);
    r->SearchText()->SetValue("");
    click(r, AddReadoutFrame::ID_SEARCH);

    // Clicking Description sorts descending, again ascending.
    wxListEvent clickDescription(wxEVT_LIST_COL_CLICK, AddReadoutFrame::ID_LIST);
    clickDescription.m_col = 3;
    clickDescription.SetEventObject(r->ReadoutList());
    r->ReadoutList()->GetEventHandler()->ProcessEvent(clickDescription);
    std::vector<std::string> descending = column(r->ReadoutList(), 3);
    EXPECT_EQ(descending.front(), "Sample Transmission Fluid Temperature (C)");
    EXPECT_EQ(descending.back(), "Sample Calibration Label");
    r->ReadoutList()->GetEventHandler()->ProcessEvent(clickDescription);
    EXPECT_EQ(column(r->ReadoutList(), 3).front(), "Sample Calibration Label");

    // Insert without a selection.
    click(r, AddReadoutFrame::ID_INSERT);
    EXPECT_EQ(dialogs.messages(), std::vector<std::string>{"Please Select an item"});

    // Three rows into a list of two whose second row is selected: at positions 1, 2 and 3, in chooser order.
    f->ChooseType("CAN#1 Raw by ID");
    dynamic_cast<ValueChooserView*>(f->Choosers().viewFor("CAN#1 Raw by ID"))->valueText()->SetValue("10");
    click(f, DeviceSetupFrame::ID_INSERT);
    click(f, DeviceSetupFrame::ID_INSERT);
    select(f->DeviceList(), 1);
    std::vector<std::string> chosen;
    for (long i : {0L, 1L, 3L}) {
        r->ReadoutList()->SetItemState(i, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
        chosen.push_back(toBytes(r->ReadoutList()->GetItemText(i, 2)));
    }
    click(r, AddReadoutFrame::ID_INSERT);
    std::vector<std::string> devices = column(f->DeviceList());
    ASSERT_EQ(devices.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(devices.begin() + 1, devices.begin() + 4), chosen);
    EXPECT_EQ(f->CodeList()->GetItemCount(), 5);
    EXPECT_EQ(toBytes(f->CodeList()->GetItemText(1)).substr(0, 3), "FRD");
    EXPECT_EQ(column(f->NameList()), column(f->DeviceList(), 1));
    EXPECT_EQ(openAddReadoutFrame, r);  // the chooser stays open

    // The device-setup window closes first: the chooser goes with it.
    f->Close();
    PumpEvents();
    EXPECT_EQ(openDeviceSetupFrame, nullptr);
    EXPECT_EQ(openAddReadoutFrame, nullptr);
}

TEST_F(AddReadoutGui, J1939ChooserAddsItsSourceAddress)
{
    DeviceSetupFrame* f = OpenDeviceSetupFrame();
    f->ChooseType("J1939");
    click(f, DeviceSetupFrame::ID_CHOOSE_READOUTS);
    AddReadoutFrame* r = openAddReadoutFrame;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->YearCombo(), nullptr);
    EXPECT_EQ(r->AllFilterBox(), nullptr);
    EXPECT_EQ(r->ReadoutList()->GetColumnCount(), 2);  // Pid and Description
    wxTextCtrl* source = nullptr;
    for (wxWindow* w : r->GetChildren())
        if (auto* t = dynamic_cast<wxTextCtrl*>(w); t && t != r->SearchText())
            source = t;
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(toBytes(source->GetValue()), "FF (00-FE, FF all)");
    source->SetValue("1C");
    // One row, selected: nothing above it for "Up" until the chooser inserts before it.
    f->ChooseType("CAN#1 Raw by ID");
    dynamic_cast<ValueChooserView*>(f->Choosers().viewFor("CAN#1 Raw by ID"))->valueText()->SetValue("10");
    click(f, DeviceSetupFrame::ID_INSERT);
    select(f->DeviceList(), 0);
    EXPECT_FALSE(f->UpButton()->IsEnabled());
    selectAll(r->ReadoutList());
    click(r, AddReadoutFrame::ID_INSERT);
    EXPECT_TRUE(f->UpButton()->IsEnabled());
    std::vector<std::string> devices = column(f->DeviceList());
    ASSERT_EQ(devices.size(), size_t(r->ReadoutList()->GetItemCount()) + 1);
    EXPECT_EQ(devices.back(), "E00000010");
    devices.pop_back();
    for (size_t i = 0; i < devices.size(); ++i) {
        EXPECT_EQ(devices[i].substr(0, 3), "P1C");
        EXPECT_EQ(toBytes(f->CodeList()->GetItemText(long(i))).substr(0, 5), "JLG1B");
    }
    // The chooser closed by itself leaves the device-setup window as it was.
    r->Close();
    PumpEvents();
    EXPECT_EQ(openAddReadoutFrame, nullptr);
    EXPECT_EQ(openDeviceSetupFrame, f);
}

TEST_F(AddReadoutGui, InsertAfterItsListsAreGoneWritesNothing)
{
    // Lists of a window that closes while the chooser stays open.
    auto* owner = new wxFrame(nullptr, wxID_ANY, "Lists");
    auto* devices = new wxListCtrl(owner, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
    devices->AppendColumn("Parameter");
    devices->AppendColumn("Description");
    auto* names = new wxListCtrl(owner, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
    names->AppendColumn("Description");
    auto* codes = new wxListCtrl(owner, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLC_REPORT);
    codes->AppendColumn("Code");
    obd.setCurrent(0, obd.findEntry("M01"));
    auto* r = new AddReadoutFrame(devices, names, codes, "Choose Readouts", wxDefaultPosition, wxSize(700, 700),
                                  wxDEFAULT_FRAME_STYLE);
    openAddReadoutFrame = r;
    r->Show();
    selectAll(r->ReadoutList());
    click(r, AddReadoutFrame::ID_INSERT);
    EXPECT_EQ(devices->GetItemCount(), r->ReadoutList()->GetItemCount());
    owner->Destroy();
    PumpEvents();
    click(r, AddReadoutFrame::ID_INSERT);  // nothing to write into, and no crash
    EXPECT_TRUE(dialogs.records.empty());
    r->Close();
    PumpEvents();
    EXPECT_EQ(openAddReadoutFrame, nullptr);
}
