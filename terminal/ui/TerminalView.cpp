#include "terminal/ui/TerminalView.h"
#include "platform/ui/ViewText.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

namespace qalvo {

wxBEGIN_EVENT_TABLE(TerminalView, wxPanel)
    EVT_PAINT(TerminalView::OnPaint)
    EVT_CHAR(TerminalView::OnChar)
wxEND_EVENT_TABLE()

TerminalView::TerminalView(wxWindow* parent, const ComTerminal& terminal)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE),
      terminal_(terminal)
{
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetFont(wxFont(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE)));
}

void TerminalView::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    dc.SetBackground(*wxBLACK_BRUSH);
    dc.Clear();
    dc.SetFont(GetFont());
    dc.SetTextForeground(*wxWHITE);
    const int h = dc.GetCharHeight();
    const auto& screen = terminal_.Screen();
    for (size_t r = 0; r < screen.size(); ++r)
        dc.DrawText(fromBytes(screen[r]), 2, static_cast<int>(r) * h);
    // The cursor as a bar under its cell.
    const int w = dc.GetCharWidth();
    dc.SetPen(*wxWHITE_PEN);
    dc.DrawLine(2 + terminal_.CursorColumn() * w, (terminal_.CursorRow() + 1) * h - 1,
                2 + (terminal_.CursorColumn() + 1) * w, (terminal_.CursorRow() + 1) * h - 1);
}

void TerminalView::OnChar(wxKeyEvent& event)
{
    const int key = event.GetKeyCode();
    if (key >= 0 && key <= 255 && OnKey)
        OnKey(static_cast<char>(key));
    else
        event.Skip();
}

} // namespace qalvo
