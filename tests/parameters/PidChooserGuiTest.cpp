// The chooser controls of a parameter table: a mode $06 table with its check
// boxes, a maker table with 16-bit PIDs and equal PIDs in two modes, and an
// empty table, each built into a frame and driven through the controls.
#include "parameters/PidData.h"
#include "parameters/ui/PidChooserView.h"
#include "tests/gui/GuiHarness.h"
#include "tests/parameters/RecordFixtures.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

using namespace qalvo;

namespace {

using test::makeRecord;

// Appends each record in list order and assigns no keys, so record indexes match list positions;
// the selectedIndexes expectations below depend on this.
std::unique_ptr<PidData> table(const std::vector<PidRecord>& records)
{
    auto t = std::make_unique<PidData>();
    for (const PidRecord& r : records)
        t->appendRecord(r);
    return t;
}

// Each test gets a fresh frame holding a panel with a horizontal sizer, and the views build their
// controls into that sizer.
class PidChooserGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        frame = new wxFrame(nullptr, wxID_ANY, "Chooser");
        panel = new wxPanel(frame);
        sizer = new wxBoxSizer(wxHORIZONTAL);
        panel->SetSizer(sizer);
    }
    // Destroy only schedules deletion, so pumping events lets the frame and its children go before
    // the next test starts. The null check is needed because one test destroys the frame itself
    // and clears the pointer.
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        test::PumpEvents();
    }
    // Ids 101 to 104 are passed through, and the first becomes the insert button's id. Showing the
    // frame and laying out the panel makes IsShown report the real window state.
    void build(PidChooserView& view)
    {
        view.buildReadoutPanel(sizer, 101, 102, 103, 104, panel);
        frame->Show();
        panel->Layout();
        test::PumpEvents();
    }
    // Item text is taken as raw 8-bit bytes, so an item holding a byte above 0x7F compares byte
    // for byte with the expected std::string.
    static std::string itemText(wxComboBox* combo, unsigned i)
    {
        const wxString s = combo->GetString(i);
        const wxScopedCharBuffer b = s.To8BitData();
        return std::string(b.data(), b.length());
    }

    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    wxBoxSizer* sizer = nullptr;
};

// In a mode $06 table the combo lists one item per test, and the five check boxes choose which of
// that test's records are selected.
TEST_F(PidChooserGuiTest, Mode06TableSelectsThroughItsCheckBoxes)
{
    auto t = table({
        makeRecord(6, 0x01, {0}, 0x01, "Catalyst B1"),
        makeRecord(6, 0x01, {0}, 0x7F, "Component"),
        makeRecord(6, 0x01, {0}, 0x80, "Type"),
        makeRecord(6, 0x01, {1}, 0xFFFF, "Result"),
        makeRecord(6, 0x01, {3}, 0xFFFF, "Limit"),
        makeRecord(6, 0x03, {0}, 0x01, "EGR \xB0"),
        makeRecord(6, 0x03, {1}, 0xFFFF, "EGR Result"),
    });
    auto view = makeChooserView(*t);
    build(*view);

    wxComboBox* combo = view->comboBox();
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetName(), "comboBox");
    // There are two items, built from the mask 01 records at indexes 0 and 5. The component, type,
    // result and limit records are reached only through the boxes.
    ASSERT_EQ(combo->GetCount(), 2u);
    EXPECT_EQ(itemText(combo, 0), "01 - Catalyst B1");
    EXPECT_EQ(itemText(combo, 1), "03 - EGR \xB0");
    EXPECT_EQ(combo->GetSelection(), 0);
    ASSERT_NE(view->insertButton(), nullptr);
    EXPECT_EQ(view->insertButton()->GetId(), 101);
    // A mode $06 table gets an insert button but no choose button; the maker test below checks the
    // reverse.
    EXPECT_EQ(view->chooseButton(), nullptr);
    // Every box starts hidden and unchecked and appears only after showControls.
    for (wxCheckBox* box : {view->componentIdBox(), view->testPassedBox(), view->testTypeBox(), view->resultValueBox(),
                            view->testLimitBox()}) {
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetName(), "check");
        EXPECT_FALSE(box->IsShown());
        EXPECT_FALSE(box->GetValue());
    }
    EXPECT_EQ(view->testTypeBox()->GetLabel(), "Test Type");
    EXPECT_FALSE(combo->IsShown());

    view->showControls();
    test::PumpEvents();
    EXPECT_TRUE(combo->IsShown());
    EXPECT_TRUE(view->insertButton()->IsShown());
    EXPECT_TRUE(view->testLimitBox()->IsShown());

    // No box checked: nothing.
    EXPECT_TRUE(view->selectedIndexes().empty());
    // The Result and Limit boxes for test 01 pick indexes 3 and 4. With the same boxes, switching
    // the combo to test 03 picks only index 6, because that test has a result record but no limit
    // record.
    view->resultValueBox()->SetValue(true);
    view->testLimitBox()->SetValue(true);
    EXPECT_EQ(view->selectedIndexes(), (std::vector<int64_t>{3, 4}));
    combo->SetSelection(1);
    EXPECT_EQ(view->selectedIndexes(), (std::vector<int64_t>{6}));

    view->hideControls();
    EXPECT_FALSE(combo->IsShown());
    EXPECT_FALSE(view->componentIdBox()->IsShown());
}

// Each record of a maker table gets its own item, including the second 0x1234 record with the same
// name and the PID 0x34 found in both modes 21 and 22.
TEST_F(PidChooserGuiTest, MakerTableSelectsSixteenBitAndEqualPids)
{
    auto t = table({
        makeRecord(22, 0x1234, {3, 4}, 0xFFFF, "Wide PID"),
        makeRecord(21, 0x34, {2}, 0xFF, "Mode 21 value"),
        makeRecord(22, 0x34, {3}, 0xFF, "Mode 22 value"),
        makeRecord(22, 0x1234, {5}, 0xFF, "Wide PID"),
    });
    auto view = makeChooserView(*t);
    build(*view);

    wxComboBox* combo = view->comboBox();
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->GetCount(), 4u);
    // A 16-bit PID is shown as four hex digits and an 8-bit PID as two.
    EXPECT_EQ(itemText(combo, 0), "1234 - Wide PID");
    EXPECT_EQ(itemText(combo, 1), "34 - Mode 21 value");
    ASSERT_NE(view->chooseButton(), nullptr);
    EXPECT_EQ(view->chooseButton()->GetLabel(), "Choose Readouts");
    // A table outside mode $06 gets a choose button and no check boxes.
    EXPECT_EQ(view->componentIdBox(), nullptr);

    view->showControls();
    test::PumpEvents();
    EXPECT_TRUE(view->chooseButton()->IsShown());
    for (int i = 0; i < 4; ++i) {
        combo->SetSelection(i);
        EXPECT_EQ(view->selectedIndexes(), (std::vector<int64_t>{i})) << i;
    }
    // The loop leaves item 3 selected, which is the mode 22 record for PID 0x1234, so its device
    // code is "C0022" followed by the PID.
    EXPECT_EQ(t->deviceCode(view->selectedIndexes()[0]), "C00221234");
}

// An empty table still builds a combo with one placeholder item whose index is -1. That item
// selects nothing and raises exactly one "Could not interpret" message, which is recorded rather
// than shown.
TEST_F(PidChooserGuiTest, EmptyTableBuildsControlsThatSelectNothing)
{
    test::RecordingDialogs dialogs;
    PidData empty;
    auto view = makeChooserView(empty);
    build(*view);
    ASSERT_NE(view->comboBox(), nullptr);
    view->showControls();
    view->hideControls();
    EXPECT_TRUE(view->selectedIndexes().empty());
    EXPECT_EQ(dialogs.messages(), (std::vector<std::string>{"Could not interpret: 00 - No Matching Descrips"}));
}

// buildChooser uses the buttons the caller passes in instead of creating its own. With a single
// record, the default selection yields index 0.
TEST_F(PidChooserGuiTest, ChooserIntoGivenButtonsAndAfterTheWindowIsGone)
{
    auto t = table({makeRecord(1, 0x0C, {2, 3}, 0xFFFF, "Engine RPM")});
    auto* insert = new wxButton(panel, wxID_ANY, "Insert");
    auto* choose = new wxButton(panel, wxID_ANY, "Choose Readouts");
    PidChooserView view(*t);
    view.buildChooser(sizer, insert, choose, 104, panel);
    EXPECT_EQ(view.insertButton(), insert);
    EXPECT_EQ(view.chooseButton(), choose);
    EXPECT_EQ(view.selectedIndexes(), (std::vector<int64_t>{0}));

    frame->Destroy();
    frame = nullptr;
    test::PumpEvents();
    // The controls went with their window; the view no longer reaches them.
    EXPECT_EQ(view.comboBox(), nullptr);
    view.showControls();
    view.hideControls();
}

// This empty subclass only marks a table type for the registered factory's dynamic_cast.
class SpecialTable : public PidData {};
class SpecialView : public PidChooserView {
public:
    using PidChooserView::PidChooserView;
    // Returning a fixed index lets the test tell the registered view apart from the default view.
    std::vector<int64_t> selectedIndexes() override { return {42}; }
};

TEST_F(PidChooserGuiTest, RegisteredViewsServeTheirTables)
{
    // The factory returns a SpecialView only for a SpecialTable and returns null for any other
    // table.
    registerChooserView([](PidData& t) -> std::unique_ptr<PidChooserView> {
        if (dynamic_cast<SpecialTable*>(&t))
            return std::make_unique<SpecialView>(t);
        return nullptr;
    });
    SpecialTable special;
    PidData plain;
    auto a = makeChooserView(special);
    auto b = makeChooserView(plain);
    EXPECT_NE(dynamic_cast<SpecialView*>(a.get()), nullptr);
    EXPECT_EQ(dynamic_cast<SpecialView*>(b.get()), nullptr);
    // The view refers to the same table object it was made from, as the address comparison shows.
    EXPECT_EQ(&a->table(), &special);
    EXPECT_EQ(a->selectedIndexes(), (std::vector<int64_t>{42}));
}

} // namespace

namespace {

// The device-setup window may hand in a vertical sizer as well: no layout
// flag may trip the toolkit's checks there.
TEST_F(PidChooserGuiTest, BuildsIntoAVerticalSizer)
{
    // A mode $06 view and a maker view share one nested column and the same ids. The maker view's
    // single record comes out selected by default.
    auto* column = new wxBoxSizer(wxVERTICAL);
    sizer->Add(column, 1, wxEXPAND);
    auto m6 = table({makeRecord(6, 0x01, {0}, 0x01, "Catalyst"), makeRecord(6, 0x01, {1}, 0xFF, "Result")});
    auto maker = table({makeRecord(22, 0x1234, {3, 4}, 0xFFFF, "Wide PID")});
    auto a = makeChooserView(*m6);
    auto b = makeChooserView(*maker);
    a->buildReadoutPanel(column, 101, 102, 103, 104, panel);
    b->buildReadoutPanel(column, 101, 102, 103, 104, panel);
    a->showControls();
    b->showControls();
    frame->Show();
    panel->Layout();
    test::PumpEvents();
    EXPECT_EQ(b->selectedIndexes(), (std::vector<int64_t>{0}));
}

} // namespace

namespace {

// The shipped mode $06 table and a maker table with 16-bit PIDs, loaded from
// their files and chosen through the controls.
TEST_F(PidChooserGuiTest, ShippedTablesThroughTheirChoosers)
{
    // Each table file is read in the constructor, which throws an int code if loading fails, so a
    // missing file makes this test fail.
    PidData mode06("mode06ENC.dat", 0, true);
    PidData ford("fordENC.dat", 6, true);
    auto a = makeChooserView(mode06);
    auto b = makeChooserView(ford);
    a->buildReadoutPanel(sizer, 101, 102, 103, 104, panel);
    b->buildReadoutPanel(sizer, 101, 102, 103, 104, panel);
    a->showControls();
    frame->Show();
    test::PumpEvents();

    ASSERT_NE(a->comboBox(), nullptr);
    EXPECT_EQ(itemText(a->comboBox(), 0), "01 - Catalyst Monitor Bank 1");
    // With all five boxes checked, every chosen record must belong to PID 1. The component-ID
    // record comes first because the order of the boxes fixes the order of the result.
    for (wxCheckBox* box : {a->componentIdBox(), a->testPassedBox(), a->testTypeBox(), a->resultValueBox(),
                            a->testLimitBox()})
        box->SetValue(true);
    std::vector<int64_t> chosen = a->selectedIndexes();
    ASSERT_FALSE(chosen.empty());
    for (int64_t i : chosen)
        EXPECT_EQ(mode06.pidNumber(i), 1);
    EXPECT_EQ(mode06.displayName(chosen[0], 0), "Component ID");

    ASSERT_NE(b->comboBox(), nullptr);
    bool found = false;
    // rfind at position 0 works as a prefix test. Each item starting with "1234 - " must select
    // exactly one record with that PID and a mode 22 device code, and found checks that at least
    // one such item exists.
    for (unsigned i = 0; i < b->comboBox()->GetCount(); ++i) {
        if (itemText(b->comboBox(), i).rfind("1234 - ", 0) != 0)
            continue;
        b->comboBox()->SetSelection(static_cast<int>(i));
        std::vector<int64_t> picked = b->selectedIndexes();
        ASSERT_EQ(picked.size(), 1u);
        EXPECT_EQ(ford.pidNumber(picked[0]), 0x1234);
        EXPECT_EQ(ford.deviceCode(picked[0]), "C00221234");
        found = true;
    }
    EXPECT_TRUE(found);
}

} // namespace
