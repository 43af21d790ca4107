#pragma once
// Question boxes answered as a person answers them: real key presses through
// the X server (XTest), and the close request a window manager sends when
// the box's close button or Alt+F4 is used. The box runs its own modal loop
// meanwhile, exactly as in the programs.
#include "platform/ui/WxDialogs.h"
#include "tests/support/RecordingDialogs.h"

#include <string>
#include <wx/modalhook.h>
#include <wx/timer.h>

namespace qalvo::test {

// What a window manager does when its close button or Alt+F4 is used: asks
// the window to close (WM_DELETE_WINDOW), through the X server.
void CloseAsWindowManager(wxWindow* window);

enum class Answer { Yes, No, Escape, Close };
// The four ways a person ends a question.
constexpr Answer kEveryAnswer[] = {Answer::Yes, Answer::No, Answer::Escape, Answer::Close};
const char* AnswerName(Answer answer);

// Answers every question box opened during its lifetime with `answer`:
// Alt+Y, Alt+N, Escape, or the window manager's WM_DELETE_WINDOW. Other
// dialogs are left to other hooks. A box still open after the answer has had
// ample time (a lost key) gets it again; one that never closes is ended
// after a minute and counted, so that a test fails instead of hanging.
class KeyAnswerer : private wxModalDialogHook, private wxTimer {
public:
    explicit KeyAnswerer(Answer answer);
    ~KeyAnswerer() override;

    int asked = 0;        // question boxes seen
    int forced = 0;       // boxes that had to be ended without the answer
    std::string caption;  // of the last one
    std::string text;

private:
    int Enter(wxDialog* dialog) override;
    void Exit(wxDialog* dialog) override;
    void Notify() override;

    Answer answer_;
    wxDialog* box_ = nullptr;
    int ticks_ = 0;
};

// Questions on the screen, everything else recorded: messages and choosers
// would otherwise wait for a person too.
class QuestionsOnScreen : public RecordingDialogs {
public:
    bool Question(const std::string& text, const std::string& caption) override;

private:
    WxDialogs screen_;
};

} // namespace qalvo::test
