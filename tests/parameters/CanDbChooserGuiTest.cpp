// The CAN database chooser built into a frame: its three lists through every
// view, the file choice, and what is left when the frame closes first.
#include "parameters/CanDbPidData.h"
#include "parameters/ui/CanDbChooserView.h"
#include "platform/Registry.h"
#include "tests/gui/GuiHarness.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

using namespace qalvo;

namespace {

// Messages by identifier: 0x010 Zeta (2 signals), 0x020 Alpha (1), 0x123
// Body (6); signal Speed appears in Zeta and Body.
const char* const kDatabase = "BO_ 32 Alpha: 8 X\n"
                              " SG_ Speed : 0|8@1+ (1,0) [0|0] \"km/h\" X\n"
                              "BO_ 16 Zeta: 8 X\n"
                              " SG_ Gear : 0|4@1+ (1,0) [0|0] \"\" X\n"
                              " SG_ Mode : 4|4@1+ (1,0) [0|0] \"\" X\n"
                              "BO_ 291 Body: 8 X\n"
                              " SG_ S0 : 0|8@1+ (1,0) [0|0] \"\" X\n"
                              " SG_ S1 : 8|8@1+ (1,0) [0|0] \"\" X\n"
                              " SG_ S2 : 16|8@1+ (1,0) [0|0] \"\" X\n"
                              " SG_ S3 : 24|8@1+ (1,0) [0|0] \"\" X\n"
                              " SG_ S4 : 32|8@1+ (1,0) [0|0] \"\" X\n"
                              " SG_ Speed : 40|8@1+ (1,0) [0|0] \"km/h\" X\n";

std::vector<std::string> texts(wxComboBox* combo)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < combo->GetCount(); ++i) {
        const wxString text = combo->GetString(i);
        const wxScopedCharBuffer b = text.To8BitData();
        out.emplace_back(b.data(), b.length());
    }
    return out;
}

std::string value(wxComboBox* combo)
{
    const wxString text = combo->GetValue();
    const wxScopedCharBuffer b = text.To8BitData();
    return std::string(b.data(), b.length());
}

using Texts = std::vector<std::string>;

class CanDbChooserGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = settings / "bus.dbc";
        test::WriteFile(path, kDatabase);
        table.setName("CDB", 0);
        ASSERT_EQ(table.loadDatabase(path, 1), 0);
        frame = new wxFrame(nullptr, wxID_ANY, "Device setup");
        panel = new wxPanel(frame);
        sizer = new wxBoxSizer(wxHORIZONTAL);
        panel->SetSizer(sizer);
    }
    void TearDown() override
    {
        view.reset();
        if (frame)
            frame->Destroy();
        test::PumpEvents();
    }
    void build()
    {
        registerCanDbChooserView();
        auto made = makeChooserView(table);
        view.reset(dynamic_cast<CanDbChooserView*>(made.get()));
        ASSERT_NE(view, nullptr);
        made.release();
        view->buildReadoutPanel(sizer, 101, 102, 103, 104, panel);
        view->showControls();
        frame->Show();
        panel->Layout();
        test::PumpEvents();
    }
    // What the window does on a change of a combo with the chooser id.
    void pick(wxComboBox* combo, int selection)
    {
        combo->SetSelection(selection);
        view->onChooserChanged();
        test::PumpEvents();
    }
    void closeFrame()
    {
        frame->Close(true);
        frame = nullptr;
        test::PumpEvents();
    }

    test::TestSettings settings;
    test::RecordingDialogs dialogs;
    CanDbPidData table;
    std::string path;
    std::unique_ptr<CanDbChooserView> view;
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    wxBoxSizer* sizer = nullptr;
};

const Texts kViews{"By Message ID", "By Message Name", "By Signal Name", "", "Load Data"};
// While a database file is loaded every chooser names it.
const Texts kViewsWithFile{"By Message ID", "By Message Name", "By Signal Name", "", "Load Data", "DB: bus.dbc"};

} // namespace

TEST_F(CanDbChooserGuiTest, BuildsThreeListsAndThreeButtons)
{
    build();
    ASSERT_NE(view->viewCombo(), nullptr);
    EXPECT_EQ(view->viewCombo()->GetName(), "comboBox");
    EXPECT_EQ(view->viewCombo()->GetId(), 104);
    EXPECT_EQ(view->messageCombo()->GetId(), 104);
    EXPECT_EQ(texts(view->viewCombo()), kViewsWithFile);
    EXPECT_EQ(value(view->viewCombo()), "By Message ID");
    EXPECT_EQ(texts(view->messageCombo()), (Texts{"00000010 - Zeta", "00000020 - Alpha", "00000123 - Body"}));
    EXPECT_EQ(value(view->messageCombo()), "00000010 - Zeta");
    EXPECT_EQ(texts(view->signalCombo()), (Texts{"Gear", "Mode"}));
    EXPECT_EQ(value(view->signalCombo()), "Gear");

    EXPECT_EQ(view->insertButton()->GetLabel(), "Insert");
    EXPECT_EQ(view->insertButton()->GetId(), 101);
    EXPECT_EQ(view->selectAllButton()->GetLabel(), "Select All");
    EXPECT_EQ(view->selectAllButton()->GetId(), 103);
    EXPECT_EQ(view->chooseButton()->GetLabel(), "Choose");
    EXPECT_EQ(view->chooseButton()->GetId(), 102);
    EXPECT_EQ(view->chooserParent(), panel);

    for (wxWindow* w : {(wxWindow*)view->viewCombo(), (wxWindow*)view->messageCombo(), (wxWindow*)view->signalCombo(),
                        (wxWindow*)view->insertButton(), (wxWindow*)view->selectAllButton(),
                        (wxWindow*)view->chooseButton()})
        EXPECT_TRUE(w->IsShown());
    view->hideControls();
    for (wxWindow* w : {(wxWindow*)view->viewCombo(), (wxWindow*)view->messageCombo(), (wxWindow*)view->signalCombo(),
                        (wxWindow*)view->insertButton(), (wxWindow*)view->selectAllButton(),
                        (wxWindow*)view->chooseButton()})
        EXPECT_FALSE(w->IsShown());
}

TEST_F(CanDbChooserGuiTest, BrowsesByNameAndBySignal)
{
    build();
    pick(view->viewCombo(), 1);
    EXPECT_EQ(texts(view->messageCombo()), (Texts{"00000020 - Alpha", "00000123 - Body", "00000010 - Zeta"}));
    EXPECT_EQ(texts(view->signalCombo()), Texts{"Speed"});

    pick(view->viewCombo(), 2);
    EXPECT_EQ(texts(view->messageCombo()), (Texts{"Gear", "Mode", "S0", "S1", "S2", "S3", "S4", "Speed"}));
    pick(view->messageCombo(), 7);
    EXPECT_EQ(texts(view->signalCombo()), (Texts{"20 - Alpha", "123 - Body"}));
    view->signalCombo()->SetSelection(1);
    EXPECT_EQ(view->selectedIndexes(), std::vector<int64_t>{2 * 64 + 5});

    // the same message again refills nothing
    pick(view->messageCombo(), 7);
    EXPECT_EQ(view->signalCombo()->GetSelection(), 1);

    pick(view->viewCombo(), 1);
    pick(view->messageCombo(), 2);
    EXPECT_EQ(texts(view->signalCombo()), (Texts{"Gear", "Mode"}));
    view->signalCombo()->SetSelection(1);
    EXPECT_EQ(view->selectedIndexes(), std::vector<int64_t>{1});
}

TEST_F(CanDbChooserGuiTest, ChoosesByMessagePositionAndSignalPosition)
{
    build();
    pick(view->messageCombo(), 2);
    EXPECT_EQ(texts(view->signalCombo()), (Texts{"S0", "S1", "S2", "S3", "S4", "Speed"}));
    view->signalCombo()->SetSelection(5);
    EXPECT_EQ(view->selectedIndexes(), std::vector<int64_t>{133});
    view->signalCombo()->SetSelection(2);
    pick(view->messageCombo(), 2);
    EXPECT_EQ(view->signalCombo()->GetSelection(), 2);
}

TEST_F(CanDbChooserGuiTest, EntriesThatAreNoViewReturnToTheLastView)
{
    build();
    pick(view->viewCombo(), 1);
    pick(view->messageCombo(), 2);
    pick(view->viewCombo(), 3);
    EXPECT_EQ(value(view->viewCombo()), "By Message Name");
    EXPECT_EQ(value(view->messageCombo()), "00000010 - Zeta");

    view->viewCombo()->SetSelection(3);
    EXPECT_EQ(view->selectedIndexes(), std::vector<int64_t>{});
    EXPECT_EQ(dialogs.messages(), Texts{"Bad canCombo Value"});
}

TEST_F(CanDbChooserGuiTest, LoadsAFileFromTheViewList)
{
    build();
    pick(view->viewCombo(), 2);
    const std::string other = settings / "other.dbc";
    test::WriteFile(other, "BO_ 5 New: 8 X\n SG_ Fresh : 0|8@1+ (1,0) [0|0] \"\" X\n");

    dialogs.paths.push_back(other);
    pick(view->viewCombo(), 4);
    ASSERT_EQ(dialogs.count("file"), 1u);
    EXPECT_EQ(dialogs.records.back().text, "Select Database File...");
    Texts withFile = kViews;
    withFile.push_back("DB: other.dbc");
    EXPECT_EQ(texts(view->viewCombo()), withFile);
    EXPECT_EQ(value(view->viewCombo()), "By Message ID");
    EXPECT_EQ(texts(view->messageCombo()), Texts{"00000005 - New"});
    EXPECT_EQ(texts(view->signalCombo()), Texts{"Fresh"});
    EXPECT_EQ(Get_registry_value("LastCanDbFile"), other);

    // the file entry is no view
    pick(view->viewCombo(), 5);
    EXPECT_EQ(value(view->viewCombo()), "By Message ID");

    // cancelled: the view comes back, the database stays
    pick(view->viewCombo(), 1);
    pick(view->viewCombo(), 4);
    EXPECT_EQ(dialogs.messages().back(), "No File Selected");
    EXPECT_EQ(value(view->viewCombo()), "By Message Name");

    // a file that cannot be opened: the same
    dialogs.paths.push_back(settings / "missing.dbc");
    pick(view->viewCombo(), 4);
    EXPECT_EQ(dialogs.messages().back(), "Could not open file");
    EXPECT_EQ(value(view->viewCombo()), "By Message Name");
    EXPECT_EQ(texts(view->messageCombo()), Texts{"00000005 - New"});
    EXPECT_EQ(Get_registry_value("LastCanDbFile"), other);
}

TEST_F(CanDbChooserGuiTest, EveryChooserShowsTheLoadedFile)
{
    ASSERT_TRUE(Set_registry_value("LastCanDbFile", path));
    CanDbPidData started;
    started.setName("CDB", 0);
    registerCanDbChooserView();
    std::vector<std::unique_ptr<PidChooserView>> views;
    for (int i = 0; i < 3; ++i) {
        views.push_back(makeChooserView(started));
        views.back()->buildReadoutPanel(sizer, 101, 102, 103, 104, panel);
        auto* v = dynamic_cast<CanDbChooserView*>(views.back().get());
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(texts(v->viewCombo()), kViewsWithFile) << i;
    }
    views.clear();
    EXPECT_FALSE(started.hasChooser());

    // Without a database there is no file to name.
    ASSERT_TRUE(Set_registry_value("LastCanDbFile", ""));
    CanDbPidData empty;
    empty.setName("CDB", 0);
    auto none = makeChooserView(empty);
    none->buildReadoutPanel(sizer, 101, 102, 103, 104, panel);
    EXPECT_EQ(texts(dynamic_cast<CanDbChooserView*>(none.get())->viewCombo()), kViews);
}

TEST_F(CanDbChooserGuiTest, TableOutlivesTheClosedWindow)
{
    build();
    EXPECT_TRUE(table.hasChooser());
    closeFrame();
    EXPECT_FALSE(table.hasChooser());
    EXPECT_EQ(view->viewCombo(), nullptr);
    EXPECT_EQ(view->chooserParent(), nullptr);

    // a later file choice (from the converter's dialog) names the bus
    const std::string other = settings / "other.dbc";
    test::WriteFile(other, "BO_ 5 New: 8 X\n SG_ Fresh : 0|8@1+ (1,0) [0|0] \"\" X\n");
    dialogs.paths.push_back(other);
    table.chooseDatabaseFile();
    EXPECT_EQ(dialogs.records.back().text, "Select Database File for High Speed Can bus...");
    EXPECT_EQ(table.shortName(0), "New");
    EXPECT_EQ(table.loadDatabase(path, 0), 0);

    // the view's operations are harmless now
    view->onChooserChanged();
    view->hideControls();
    view->showControls();
    EXPECT_EQ(view->selectedIndexes(), std::vector<int64_t>{});
    view.reset();
}

TEST_F(CanDbChooserGuiTest, ViewGoneBeforeTheWindow)
{
    build();
    view.reset();
    EXPECT_FALSE(table.hasChooser());
    EXPECT_EQ(table.loadDatabase(path, 0), 0);
    closeFrame();
}

TEST_F(CanDbChooserGuiTest, OtherTablesKeepTheBaseView)
{
    registerCanDbChooserView();
    PidData plain;
    auto v = makeChooserView(plain);
    EXPECT_EQ(dynamic_cast<CanDbChooserView*>(v.get()), nullptr);
}
