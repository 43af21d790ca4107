#include "shell/ui/ToolWindows.h"

#include "platform/Dialogs.h"

#include <wx/app.h>
#include <wx/frame.h>

namespace qalvo {

const char* const kWindowNotAvailable = "This window is not available in this build.";

ToolWindows& toolWindows()
{
    static ToolWindows windows;
    return windows;
}

wxFrame* ShowToolWindow(const std::function<wxFrame*()>& show)
{
    if (!show) {
        dialogs().Message(kWindowNotAvailable, "Message");
        return nullptr;
    }
    wxFrame* frame = show();
    if (frame && wxTheApp)
        wxTheApp->SetTopWindow(frame);
    return frame;
}

} // namespace qalvo
