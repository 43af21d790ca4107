/*
 * Paints the terminal's screen rows from ComTerminal and turns character events into bytes for
 * OnKey. Painting is double-buffered and starts at FirstShownRow, which measures the font's line
 * height against the client height so that the cursor's row stays in view.
 */
#include "terminal/ui/TerminalView.h"
#include "platform/ui/ViewText.h"

#include <algorithm>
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
    // wxAutoBufferedPaintDC needs this style, and OnPaint then clears the whole area itself.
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
    const int first = FirstShownRow();
    // Rows above `first` are skipped. Row r is drawn at (r - first) * h, so with first 5 and h 16,
    // row 7 lands at y 32.
    for (size_t r = static_cast<size_t>(first); r < screen.size(); ++r)
        dc.DrawText(fromBytes(screen[r]), 2, (static_cast<int>(r) - first) * h);
    // The cursor as a bar under its cell.
    const int w = dc.GetCharWidth();
    // The bottom pixel line of the cursor's row: with row 7, first 5 and h 16, y is 3 * 16 - 1 =
    // 47.
    const int y = (terminal_.CursorRow() - first + 1) * h - 1;
    dc.SetPen(*wxWHITE_PEN);
    dc.DrawLine(2 + terminal_.CursorColumn() * w, y, 2 + (terminal_.CursorColumn() + 1) * w, y);
}

int TerminalView::FirstShownRow() const
{
    wxClientDC dc(const_cast<TerminalView*>(this));
    dc.SetFont(GetFont());
    // The max(1, ...) guards the division against a zero height. For example, 200 pixels at h 16
    // give 12 whole rows.
    const int h = std::max(1, dc.GetCharHeight());
    return terminal_.FirstShownRow(GetClientSize().y / h);
}

void TerminalView::OnChar(wxKeyEvent& event)
{
    const std::string bytes = TypedBytes(event);
    // With no handler set, or no character typed, the key is passed on to other handlers.
    if (!bytes.empty() && OnKey)
        OnKey(bytes);
    else
        event.Skip();
}

std::string TypedBytes(const wxKeyEvent& event)
{
    wxChar32 c = event.GetUnicodeKey();
    // An event that carries only its key code: codes beyond 255 are keys
    // (arrows, F1, ...), and 0 is no character at all.
    if (c == WXK_NONE) {
        const int code = event.GetKeyCode();
        // Codes 1 to 255 become that one character; for example, Enter's 13 becomes a carriage
        // return.
        if (code <= 0 || code > 255)
            return std::string();
        c = static_cast<wxChar32>(code);
    }
    return toBytes(wxString(wxUniChar(c)));
}

} // namespace qalvo
