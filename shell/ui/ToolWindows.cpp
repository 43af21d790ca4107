#include "shell/ui/ToolWindows.h"

#include "platform/Dialogs.h"

#include <wx/app.h>
#include <wx/frame.h>

namespace qalvo {

wxFrame* openDeviceSetupFrame = nullptr;
wxFrame* openPostProcessFrame = nullptr;
wxFrame* openLiveDataFrame = nullptr;

const char* const kWindowNotAvailable = "This window is not available in this build.";

ToolWindows& toolWindows()
{
    static ToolWindows windows;
    return windows;
}

void RaiseToolWindow(wxFrame& frame)
{
    frame.Iconize(false);
    frame.Raise();
}

bool OpenToolWindow(wxFrame*& slot, const ToolWindowMaker& maker, const wxString& title,
                    const wxSize& size, long style)
{
    if (slot) {
        RaiseToolWindow(*slot);
        return true;
    }
    if (!maker) {
        dialogs().Message(kWindowNotAvailable, "Message");
        return false;
    }
    wxFrame* frame = maker(title, size, style);
    if (!frame)
        return false;
    slot = frame;
    frame->Show();
    if (wxTheApp)
        wxTheApp->SetTopWindow(frame);
    return true;
}

void CloseToolWindow(wxFrame*& slot)
{
    wxFrame* frame = slot;
    slot = nullptr;
    if (frame)
        frame->Destroy();
}

} // namespace qalvo
