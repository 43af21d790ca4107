#pragma once
// The terminal page: paints the terminal's screen, white fixed-pitch text
// on black, and hands typed characters to its owner.
#include "terminal/ComTerminal.h"

#include <functional>
#include <wx/panel.h>

namespace qalvo {

class TerminalView : public wxPanel {
public:
    TerminalView(wxWindow* parent, const ComTerminal& terminal);
    std::function<void(char)> OnKey;

private:
    void OnPaint(wxPaintEvent& event);
    void OnChar(wxKeyEvent& event);

    const ComTerminal& terminal_;
    wxDECLARE_EVENT_TABLE();
};

} // namespace qalvo
