// The post-processing window: opening, choosing a folder or file, converting
// with the CAN message chooser answered by a modal-dialog hook, the output
// settings, the drive poll, closing; and the hidden form used without controls.
#include "conversion/ui/PostProcessFrame.h"
#include "conversion/ui/SelectCanFrame.h"
#include "parameters/OBDData.h"
#include "platform/Registry.h"
#include "tests/conversion/RecordWriter.h"
#include "tests/gui/GuiHarness.h"
#include "tests/support/TestFiles.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <wx/modalhook.h>

using namespace qalvo;
using qalvo::test::PumpEvents;
using qalvo::test::ReadFile;
using qalvo::test::RecordWriter;
using qalvo::test::WriteFile;

namespace {

// Answers the CAN message chooser by choosing every identifier.
class ChooserHook : public wxModalDialogHook {
public:
    int shown = 0;

protected:
    int Enter(wxDialog* dialog) override
    {
        auto* chooser = dynamic_cast<SelectCanFrame*>(dialog);
        if (!chooser)
            return wxID_CANCEL;
        ++shown;
        wxCommandEvent select(wxEVT_BUTTON, SelectCanFrame::ID_SELECT_ALL_IDS);
        chooser->OnSelectAllIds(select);
        wxCommandEvent ok(wxEVT_BUTTON, SelectCanFrame::ID_OK);
        chooser->OnOk(ok);
        return chooser->GetReturnCode();
    }
    void Exit(wxDialog*) override {}
};

class PostProcessGui : public ::testing::Test {
protected:
    void SetUp() override
    {
        registry = std::make_unique<OBDData>(true);
        obdData = registry.get();
        hook.Register();
    }
    void TearDown() override
    {
        hook.Unregister();
        if (openPostProcessFrame)
            openPostProcessFrame->Close(true);
        PumpEvents();
        obdData = nullptr;
    }
    static void click(wxWindow* w, int id)
    {
        wxCommandEvent e(wxEVT_BUTTON, id);
        e.SetEventObject(w);
        w->GetEventHandler()->ProcessEvent(e);
    }
    static void check(PostProcessFrame* f, wxCheckBox* box, bool value)
    {
        box->SetValue(value);
        wxCommandEvent e(wxEVT_CHECKBOX, box->GetId());
        e.SetInt(value);
        e.SetEventObject(box);
        f->GetEventHandler()->ProcessEvent(e);
    }
    // A record file of raw CAN frames without a configuration: it needs the chooser.
    static std::string canOnly(uint8_t value)
    {
        RecordWriter w;
        w.record(0xE0, 10, 0x123, {value});
        w.record(0xE0, 10, 0x124, {value, value});
        return w.str();
    }

    qalvo::test::TestSettings settings;
    qalvo::test::RecordingDialogs dialogs;
    qalvo::test::TempDir data, tmp;
    qalvo::test::ScopedEnv tmpEnv{"TMP", tmp.path().c_str()};
    std::unique_ptr<OBDData> registry;
    ChooserHook hook;
};

} // namespace

TEST_F(PostProcessGui, OpenConvertAndClose)
{
    PostProcessFrame* f = OpenPostProcessFrame();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(openPostProcessFrame, f);
    EXPECT_EQ(OpenPostProcessFrame(), f);  // one window at a time
    EXPECT_EQ(f->GetTitle(), "Qalvo Post-Processing");
    EXPECT_TRUE(f->DriveTimer().IsRunning());
    EXPECT_EQ(f->DriveTimer().GetInterval(), 200);
    EXPECT_TRUE(f->SameLocationCheck()->GetValue());
    EXPECT_FALSE(f->OutputPicker()->IsEnabled());
    EXPECT_EQ(f->RateText()->GetValue(), "0");
    PumpEvents();

    // Single file beside its input.
    WriteFile(data / "one.qrd", canOnly(1));
    f->Tree()->SetPath(data / "one.qrd");
    ASSERT_EQ(f->Tree()->GetPath(), data / "one.qrd");
    click(f, PostProcessFrame::ID_PROCESS_SINGLE_FILE);
    EXPECT_EQ(dialogs.messages().back(), "Processing complete.");
    EXPECT_EQ(ReadFile(data / "one.csv"),
              "Time (s),Raw Data For High Speed Can Address 123,Raw Data For High Speed Can Address 124,\r\n"
              "0.0010,01,No Data,\r\n0.0020,01,0101,\r\n");
    EXPECT_EQ(hook.shown, 1);
    EXPECT_EQ(f->CachedChooser(), nullptr);

    // A folder run into another folder: the chooser is asked once for three files.
    qalvo::test::TempDir out;
    qalvo::test::MakeDirs(data / "run");
    for (const char* name : {"a.qrd", "b.QRD", "c.qrd"})
        WriteFile(data / (std::string("run/") + name), canOnly(2));
    f->Tree()->ReCreateTree();
    f->Tree()->SetPath(data / "run");
    ASSERT_EQ(f->Tree()->GetPath(), data / "run");
    check(f, f->SameLocationCheck(), false);
    EXPECT_TRUE(f->OutputPicker()->IsEnabled());
    EXPECT_EQ(f->OutputPicker()->GetPath(), settings.savePath());
    f->OutputPicker()->SetPath(out.path());
    hook.shown = 0;
    click(f, PostProcessFrame::ID_PROCESS_FOLDER);
    EXPECT_EQ(dialogs.messages().back(), "Processed 3 files: 3 converted, 0 failed.");
    EXPECT_EQ(hook.shown, 1);
    for (const char* name : {"a.csv", "b.csv", "c.csv"})
        EXPECT_TRUE(qalvo::test::FileExists(out / name)) << name;
    EXPECT_EQ(Get_registry_value("SavePath"), out.path());

    // The drive poll fills the drive texts for the selection.
    wxTimer timer;
    wxTimerEvent tick(timer);
    f->OnDriveTimer(tick);
    f->Tree()->SetPath(data / "one.qrd");
    f->OnDriveTimer(tick);
    EXPECT_EQ(f->DriveText(0)->GetLabel().rfind("Path: ", 0), 0u);

    f->Close(true);
    PumpEvents();
    EXPECT_EQ(openPostProcessFrame, nullptr);
}

TEST_F(PostProcessGui, SameLocationNeedsAnExistingFolder)
{
    PostProcessFrame* f = OpenPostProcessFrame();
    ASSERT_NE(f, nullptr);
    WriteFile(data / "x.qrd", canOnly(1));
    f->Tree()->SetPath(data / "x.qrd");
    check(f, f->SameLocationCheck(), false);
    check(f, f->SameLocationCheck(), true);
    EXPECT_TRUE(f->SameLocationCheck()->GetValue());
    EXPECT_FALSE(f->OutputPicker()->IsEnabled());
    EXPECT_EQ(f->OutputPicker()->GetPath(), data.path() + "/");

    // The selected file's folder went away (a card removed).
    std::filesystem::remove_all(data.path());
    check(f, f->SameLocationCheck(), false);
    check(f, f->SameLocationCheck(), true);
    EXPECT_FALSE(f->SameLocationCheck()->GetValue());
    EXPECT_EQ(dialogs.messages().back(), data.path() + "/ is not a valid output directory, please try again.");
    EXPECT_EQ(dialogs.records.back().caption, "Error");
}

TEST_F(PostProcessGui, HiddenWindowConvertsWithoutControls)
{
    auto* f = new PostProcessFrame(PostProcessFrame::kHiddenTitle, wxDefaultPosition, wxDefaultSize, 0);
    EXPECT_FALSE(f->IsShown());
    EXPECT_FALSE(f->DriveTimer().IsRunning());
    EXPECT_EQ(f->Tree(), nullptr);
    RecordWriter w;
    w.text(0x02, 0, 0, "C0100000000000007DF");
    w.record(0xE0, 10, 0x7DF, {0x02, 0x01, 0x0C});
    WriteFile(data / "h.qrd", w.str());
    EXPECT_TRUE(f->ConvertSelectedRecordFile(data / "h.qrd", data / "h.csv"));
    EXPECT_EQ(ReadFile(data / "h.csv").substr(ReadFile(data / "h.csv").find("\r\n") + 2), "0.0010,02010C,\r\n");
    f->Destroy();
    PumpEvents();
}
