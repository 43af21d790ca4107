#pragma once
// The terminal page: paints the terminal's screen, white fixed-pitch text
// on black, and hands typed characters to its owner.
#include "terminal/ComTerminal.h"

#include <functional>
#include <string>
#include <wx/panel.h>

class wxKeyEvent;

namespace qalvo {

// The bytes of the character a key typed (as toBytes makes them); empty for
// a key that types none (arrows, function keys, a character event without one).
std::string TypedBytes(const wxKeyEvent& event);

class TerminalView : public wxPanel {
public:
    TerminalView(wxWindow* parent, const ComTerminal& terminal);
    // Told the bytes of each typed character.
    std::function<void(const std::string&)> OnKey;

    // The first of the terminal's rows that the page shows: the page shows
    // as many whole rows as fit, always with the cursor's row among them.
    int FirstShownRow() const;

private:
    void OnPaint(wxPaintEvent& event);
    void OnChar(wxKeyEvent& event);

    const ComTerminal& terminal_;
    wxDECLARE_EVENT_TABLE();
};

} // namespace qalvo
