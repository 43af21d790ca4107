#pragma once
// Bytes to wx text and back, 8 bits each way, so that a degree sign or any
// other byte survives; and the close handling of the windows that live as
// long as the main window.
#include <string>
#include <wx/event.h>
#include <wx/string.h>
#include <wx/toplevel.h>

namespace qalvo {

inline wxString Text8(const std::string& s)
{
    return wxString::From8BitData(s.data(), s.size());
}

inline std::string Bytes8(const wxString& s)
{
    const wxCharBuffer b = s.To8BitData();
    return std::string(b.data(), b.length());
}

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
