// The CAN message chooser dialog driven through its handlers, without
// showing it modally.
#include "conversion/ui/SelectCanFrame.h"
#include "parameters/OBDData.h"
#include "tests/gui/GuiHarness.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <wx/button.h>

using namespace qalvo;
using qalvo::test::PumpEvents;

namespace {

class SelectCanGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry = std::make_unique<OBDData>(true);
        obdData = registry.get();
    }
    void TearDown() override
    {
        PumpEvents();
        obdData = nullptr;
    }
    SelectCanFrame* make(const std::vector<uint8_t>& types, const std::vector<uint64_t>& ids)
    {
        return new SelectCanFrame(nullptr, wxID_ANY, SelectCanFrame::kTitle, wxDefaultPosition, wxSize(400, 500),
                                  wxDEFAULT_DIALOG_STYLE, std::vector<uint64_t>(ids.size(), 7), ids, types);
    }
    static void click(SelectCanFrame* d, int id)
    {
        wxCommandEvent e(wxEVT_BUTTON, id);
        d->GetEventHandler()->ProcessEvent(e);
    }

    qalvo::test::TestSettings settings;
    qalvo::test::RecordingDialogs dialogs;
    std::unique_ptr<OBDData> registry;
};

} // namespace

TEST_F(SelectCanGui, ChooseIdentifiersAndMessages)
{
    SelectCanFrame* d = make({0xE1, 0xE0}, {0x0CF00400, 0x123});
    EXPECT_EQ(d->GetTitle(), "Select Can Messages to Process");
    ASSERT_EQ(d->IdentifierList()->GetCount(), 2u);
    EXPECT_EQ(d->IdentifierList()->GetString(0), "CAN1 123 - 7");
    EXPECT_EQ(d->IdentifierList()->GetString(1), "CAN1 0CF00400 - 7");
    EXPECT_EQ(d->IdentifierList()->GetName(), "Select CAN Packets");
    EXPECT_NE(d->FindWindow(SelectCanFrame::ID_CAN1_DBC), nullptr);
    EXPECT_EQ(d->FindWindow(SelectCanFrame::ID_CAN2_DBC), nullptr);
    EXPECT_EQ(d->FindWindow(SelectCanFrame::ID_CAN3_DBC), nullptr);

    click(d, SelectCanFrame::ID_SELECT_ALL_IDS);
    EXPECT_EQ(d->MessageList()->GetCount(), 2u);  // one raw message each
    click(d, SelectCanFrame::ID_USE_J1939);
    const unsigned j1939Rows = d->MessageList()->GetCount();
    EXPECT_GT(j1939Rows, 2u);
    wxArrayInt selected;
    EXPECT_EQ(d->MessageList()->GetSelections(selected), int(j1939Rows));  // all chosen again

    click(d, SelectCanFrame::ID_UNSELECT_ALL_MESSAGES);
    click(d, SelectCanFrame::ID_OK);
    EXPECT_EQ(dialogs.messages().back(), CanFrameChoice::kEmptyWarning);
    click(d, SelectCanFrame::ID_SELECT_ALL_MESSAGES);
    click(d, SelectCanFrame::ID_OK);
    EXPECT_EQ(d->GetReturnCode(), wxID_OK);

    ColumnTable columns;
    d->IgnoreRawCheck()->SetValue(true);
    d->writeBack(columns);
    // The 11-bit frame has only a raw message under J1939: no column for it.
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns.kinds[0], 0xE1);
    EXPECT_EQ(columns.keys[0], 0x0CF00400u);
    d->Destroy();
}

TEST_F(SelectCanGui, EveryButtonFitsTheDialog)
{
    SelectCanFrame* d = make({0xE0, 0xE2, 0xE4}, {0x100, 0x200, 0x300});
    const wxRect inside(wxPoint(0, 0), d->GetClientSize());
    int buttons = 0;
    for (wxWindow* child : d->GetChildren())
        if (auto* button = dynamic_cast<wxButton*>(child)) {
            ++buttons;
            EXPECT_TRUE(inside.Contains(button->GetRect())) << button->GetLabel() << " lies outside the dialog";
            EXPECT_GE(button->GetSize().x, button->GetBestSize().x) << button->GetLabel() << " is cut";
        }
    EXPECT_EQ(buttons, 9);
    d->Destroy();
}

TEST_F(SelectCanGui, SecondEmptyOkClosesWithoutOk)
{
    SelectCanFrame* d = make({0xE2}, {0x300});
    EXPECT_EQ(d->FindWindow(SelectCanFrame::ID_CAN1_DBC), nullptr);
    EXPECT_NE(d->FindWindow(SelectCanFrame::ID_CAN2_DBC), nullptr);
    click(d, SelectCanFrame::ID_OK);
    click(d, SelectCanFrame::ID_OK);
    EXPECT_EQ(d->GetReturnCode(), wxID_CANCEL);
    EXPECT_EQ(dialogs.count("message"), 1u);
    click(d, SelectCanFrame::ID_CAN3_DBC);
    EXPECT_EQ(dialogs.messages().back(), "Can3 Not implemented");
    d->Destroy();
}
