#pragma once
// The close handling of the windows that live as long as the main window.
#include <wx/event.h>
#include <wx/toplevel.h>

namespace qalvo {

// Closing by the user only hides the window; a forced close destroys it.
inline void HideOnClose(wxTopLevelWindow* window, wxCloseEvent& event)
{
    if (event.CanVeto()) {
        window->Hide();
        event.Veto();
    } else {
        window->Destroy();
    }
}

} // namespace qalvo
