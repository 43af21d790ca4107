// The toolkit's form of the dialog interface, answered by a modal-dialog hook
// instead of a person.
#include "platform/ui/WxDialogs.h"

#include "tests/gui/GuiHarness.h"
#include "tests/gui/KeyAnswers.h"

#include <functional>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/choicdlg.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

using namespace qalvo;

namespace {

// Answers every modal dialog with `answer` (which may also fill it in) and
// keeps what it was shown.
class AnsweringHook : public wxModalDialogHook {
public:
    std::function<int(wxDialog*)> answer;
    std::vector<wxDialog*> seen;
    std::vector<wxString> titles;
    wxString lastMessage;

protected:
    int Enter(wxDialog* dialog) override
    {
        seen.push_back(dialog);
        titles.push_back(dialog->GetTitle());
        if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog))
            lastMessage = box->GetMessage();
        else if (auto* folder = dynamic_cast<wxDirDialog*>(dialog))
            lastMessage = folder->GetMessage();
        else if (auto* file = dynamic_cast<wxFileDialog*>(dialog))
            lastMessage = file->GetMessage() + " " + file->GetWildcard();
        return answer ? answer(dialog) : wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

class WxDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { hook.Register(); }
    void TearDown() override { hook.Unregister(); }
    AnsweringHook hook;
    WxDialogs dialogs;
};

} // namespace

TEST_F(WxDialogsTest, MessageKeepsItsLatin1Bytes)
{
    hook.answer = [](wxDialog*) { return wxID_OK; };
    dialogs.Message("Coolant 90 \xB0" "C", "Message", DialogIcon::Error);
    ASSERT_EQ(hook.seen.size(), 1u);
    EXPECT_EQ(hook.titles[0], "Message");
    EXPECT_EQ(hook.lastMessage, wxString::FromUTF8("Coolant 90 \xC2\xB0" "C"));
}

TEST_F(WxDialogsTest, QuestionIsTrueOnlyForYes)
{
    hook.answer = [](wxDialog*) { return wxID_YES; };
    EXPECT_TRUE(dialogs.Question("Overwrite?", "Confirm"));
    hook.answer = [](wxDialog*) { return wxID_NO; };
    EXPECT_FALSE(dialogs.Question("Overwrite?", "Confirm"));
    EXPECT_EQ(hook.titles.back(), "Confirm");
}

// Answered as a person answers: only Yes is yes; Escape and the window's
// close back out.
TEST(WxDialogsKeys, OnlyYesAnswersAQuestionYes)
{
    WxDialogs dialogs;
    for (test::Answer answer : test::kEveryAnswer) {
        test::KeyAnswerer person(answer);
        EXPECT_EQ(dialogs.Question("Overwrite?", "Confirm"), answer == test::Answer::Yes) << AnswerName(answer);
        EXPECT_EQ(person.asked, 1) << AnswerName(answer);
        EXPECT_EQ(person.forced, 0) << AnswerName(answer);
        EXPECT_EQ(person.caption, "Confirm");
    }
}

TEST_F(WxDialogsTest, ChoiceGivesTheIndexOrCancel)
{
    hook.answer = [](wxDialog* d) {
        auto* choice = dynamic_cast<wxSingleChoiceDialog*>(d);
        if (!choice)
            return wxID_CANCEL;
        choice->SetSelection(2);
        return wxID_OK;
    };
    EXPECT_EQ(dialogs.ChooseOne("What COM port should be used?", "Select USB COM Port",
                                {"COM1", "COM10", "/dev/pts/3"}),
              2);
    EXPECT_EQ(hook.titles.back(), "Select USB COM Port");
    hook.answer = nullptr;
    EXPECT_EQ(dialogs.ChooseOne("p", "c", {"a"}), -1);
}

// (The native choosers take their path from the toolkit's own widget, which
// a hook cannot fill in; cancelling is what can be checked here.)
TEST_F(WxDialogsTest, CancelledChoosersGiveNothing)
{
    EXPECT_EQ(dialogs.ChooseFolder("Invalid Save Path, Select New Save Path", ""), "");
    EXPECT_EQ(dialogs.ChooseFile("Open", "/tmp", "DBC files|*.dbc"), "");
    EXPECT_EQ(hook.lastMessage, "Open DBC files|*.dbc");
    EXPECT_EQ(dialogs.ChooseFolder("Invalid Save Path, Select New Save Path", ""), "");
    EXPECT_EQ(hook.lastMessage, "Invalid Save Path, Select New Save Path");
    EXPECT_EQ(hook.seen.size(), 3u);
}

TEST_F(WxDialogsTest, ExitRequestWithoutALoopDoesNothing)
{
    dialogs.RequestExit();
    EXPECT_TRUE(hook.seen.empty());
}

// An ending program closes the dialog that is open (a real one here, with
// the toolkit's modal loop running) and shows no other.
TEST_F(WxDialogsTest, CloseAllCancelsTheOpenDialogAndAnyLater)
{
    hook.Unregister();
    wxTheApp->CallAfter([this] { dialogs.CloseAll(); });
    EXPECT_EQ(dialogs.ChooseOne("What COM port should be used?", "Select USB COM Port", {"COM1", "COM2"}), -1);
    hook.Register();
    hook.answer = [](wxDialog*) { return wxID_YES; };
    EXPECT_FALSE(dialogs.Question("Overwrite?", "Confirm"));
    dialogs.Message("Goodbye", "Message", DialogIcon::Information);
    EXPECT_TRUE(hook.seen.empty());
}

// A dialog that some window shows on its own, not through this interface,
// is closed too: an ending program leaves no modal loop behind.
TEST_F(WxDialogsTest, CloseAllEndsADialogShownElsewhere)
{
    hook.Unregister();
    wxDialog own(nullptr, wxID_ANY, "Select CAN messages");
    wxTheApp->CallAfter([this] { dialogs.CloseAll(); });
    EXPECT_EQ(own.ShowModal(), wxID_CANCEL);
    // Shown afterwards, it does not even open.
    EXPECT_EQ(own.ShowModal(), wxID_CANCEL);
    EXPECT_FALSE(own.IsShown());
    hook.Register();
}
