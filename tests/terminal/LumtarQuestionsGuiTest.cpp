// Lumtar's questions answered as a person answers them (keys, the window's
// close): only Yes writes a configuration file.
#include "terminal/ui/MainForm.h"
#include "tests/gui/GuiHarness.h"
#include "tests/gui/KeyAnswers.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>

using namespace qalvo;
using qalvo::test::Answer;
using qalvo::test::AnswerName;
using qalvo::test::PumpEvents;
using qalvo::test::ReadFile;
using qalvo::test::WriteFile;

namespace {

const std::string kBench = "[Button1]\r\nCaption=Info\r\nHint=Version\r\nString=ATI\\r\r\n";

class LumtarQuestions : public ::testing::Test {
protected:
    // A window on Bench.lmx, as a fresh start leaves it.
    void open()
    {
        WriteFile(root / "Bench.lmx", kBench);
        WriteFile(root / "lumtar.ini", "[Config]\nFileName=Bench.lmx\n");
        form = new TMainForm(root.path(), root / "lumtar.ini");
        form->Show();
        form->FormShow();
        PumpEvents();
        ASSERT_EQ(form->Session.ConfigFileName, root / "Bench.lmx");
    }
    void close()
    {
        form->Close(true);
        PumpEvents();
        form = nullptr;
    }
    void TearDown() override
    {
        if (form)
            close();
    }
    // A click on the tool button with this label.
    void press(const char* label)
    {
        wxWindow* button = wxWindow::FindWindowByLabel(label, form);
        ASSERT_NE(button, nullptr) << label;
        wxCommandEvent click(wxEVT_BUTTON, button->GetId());
        click.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(click);
    }

    qalvo::test::TempDir root;
    qalvo::test::QuestionsOnScreen dialogs;
    TMainForm* form = nullptr;
};

} // namespace

// Saved as "ed" where ed.lmx exists: the file is replaced only on Yes.
TEST_F(LumtarQuestions, ReplacingAnExistingFile)
{
    for (Answer answer : test::kEveryAnswer) {
        open();
        WriteFile(root / "ed.lmx", "kept\r\n");
        dialogs.paths = {root / "ed"};
        test::KeyAnswerer person(answer);
        press("Save");
        EXPECT_EQ(person.asked, 1) << AnswerName(answer);
        EXPECT_EQ(person.forced, 0) << AnswerName(answer);
        EXPECT_EQ(person.text, root / "ed.lmx" + " already exists.\nDo you want to replace it?");
        const std::string after = ReadFile(root / "ed.lmx");
        if (answer == Answer::Yes) {
            EXPECT_NE(after.find("Caption=Info"), std::string::npos) << after;
            EXPECT_EQ(form->Session.ConfigFileName, root / "ed.lmx");
        } else {
            EXPECT_EQ(after, "kept\r\n") << AnswerName(answer);
            EXPECT_EQ(form->Session.ConfigFileName, root / "Bench.lmx") << AnswerName(answer);
        }
        close();
    }
}

// Load asks first whether to save the changed configuration into the file
// in use: only Yes rewrites it.
TEST_F(LumtarQuestions, SavingBeforeLoading)
{
    for (Answer answer : test::kEveryAnswer) {
        open();
        form->Session.Terminal.ReceiveLineEnd = LineEnd::LF;
        test::KeyAnswerer person(answer);
        press("Load");
        EXPECT_EQ(person.asked, 1) << AnswerName(answer);
        EXPECT_EQ(person.forced, 0) << AnswerName(answer);
        EXPECT_EQ(person.text, "Save Current Configuration?");
        const std::string after = ReadFile(root / "Bench.lmx");
        if (answer == Answer::Yes)
            EXPECT_NE(after, kBench);
        else
            EXPECT_EQ(after, kBench) << AnswerName(answer);
        // The file choice comes next whatever the answer (cancelled here).
        EXPECT_EQ(dialogs.records.back().kind, "file") << AnswerName(answer);
        close();
    }
}
