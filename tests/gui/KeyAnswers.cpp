#include "tests/gui/KeyAnswers.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <wx/msgdlg.h>
#include <wx/uiaction.h>

namespace qalvo::test {

namespace {

constexpr int kTickMs = 50;
constexpr int kSettleTicks = 4;     // the box is drawn and mapped
constexpr int kRetryTicks = 100;    // 5 s: the answer was lost, send it again
constexpr int kGiveUpTicks = 1200;  // a minute: the answer does not work

// The X window of a toolkit window, through the toolkit's own libraries
// (already loaded by the program; no development headers needed).
unsigned long xWindowOf(wxWindow* window)
{
    using WidgetWindow = void* (*)(void*);
    using WindowXid = unsigned long (*)(void*);
    static auto widgetWindow = reinterpret_cast<WidgetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static auto windowXid = reinterpret_cast<WindowXid>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    if (!widgetWindow || !windowXid || !window->GetHandle())
        return 0;
    void* gdkWindow = widgetWindow(window->GetHandle());
    return gdkWindow ? windowXid(gdkWindow) : 0;
}

// What a window manager does for the user: focus the window on a click, or
// ask it to close (its close button, Alt+F4).
class WindowManagerRole {
public:
    WindowManagerRole() : display_(XOpenDisplay(nullptr)) {}
    ~WindowManagerRole()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    void focus(unsigned long window)
    {
        if (!display_)
            return;
        XRaiseWindow(display_, window);
        XSetInputFocus(display_, window, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    void askToClose(unsigned long window)
    {
        if (!display_)
            return;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XSync(display_, False);
    }

private:
    Display* display_;
};

void answerWith(Answer answer, wxDialog* box)
{
    WindowManagerRole wm;
    const unsigned long window = xWindowOf(box);
    if (answer == Answer::Close) {
        wm.askToClose(window);
        return;
    }
    wm.focus(window);
    wxUIActionSimulator keys;
    switch (answer) {
    case Answer::Yes: keys.Char('y', wxMOD_ALT); break;
    case Answer::No: keys.Char('n', wxMOD_ALT); break;
    default: keys.Char(WXK_ESCAPE); break;
    }
}

} // namespace

void CloseAsWindowManager(wxWindow* window)
{
    WindowManagerRole().askToClose(xWindowOf(window));
}

const char* AnswerName(Answer answer)
{
    switch (answer) {
    case Answer::Yes: return "Yes";
    case Answer::No: return "No";
    case Answer::Escape: return "Escape";
    case Answer::Close: return "the window's close";
    }
    return "?";
}

KeyAnswerer::KeyAnswerer(Answer answer) : answer_(answer)
{
    Register();
}

KeyAnswerer::~KeyAnswerer()
{
    Stop();
    Unregister();
}

int KeyAnswerer::Enter(wxDialog* dialog)
{
    auto* box = dynamic_cast<wxMessageDialogBase*>(dialog);
    // (A box may pass here twice, as itself and as its base.)
    if (!box || !(box->GetMessageDialogStyle() & wxYES_NO) || dialog == box_)
        return wxID_NONE;
    ++asked;
    caption = dialog->GetTitle().utf8_string();
    text = box->GetMessage().utf8_string();
    box_ = dialog;
    ticks_ = 0;
    Start(kTickMs);
    return wxID_NONE;  // it opens and waits for the keys
}

void KeyAnswerer::Exit(wxDialog* dialog)
{
    if (dialog == box_) {
        box_ = nullptr;
        Stop();
    }
}

void KeyAnswerer::Notify()
{
    if (!box_)
        return;
    if (!box_->IsShown())
        return;
    ++ticks_;
    if (ticks_ == kSettleTicks || (ticks_ > kSettleTicks && (ticks_ - kSettleTicks) % kRetryTicks == 0))
        answerWith(answer_, box_);
    if (ticks_ >= kGiveUpTicks) {
        ++forced;
        box_->EndModal(wxID_CANCEL);
    }
}

bool QuestionsOnScreen::Question(const std::string& text, const std::string& caption)
{
    records.push_back({"question", text, caption});
    return screen_.Question(text, caption);
}

} // namespace qalvo::test
