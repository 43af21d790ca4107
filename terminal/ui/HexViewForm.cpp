#include "terminal/ui/HexViewForm.h"
#include "platform/ui/ViewText.h"
#include "terminal/ui/HideOnClose.h"

#include <algorithm>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

namespace qalvo {

wxBEGIN_EVENT_TABLE(THexViewForm, wxFrame)
    EVT_CLOSE(THexViewForm::FormClose)
wxEND_EVENT_TABLE()

THexViewForm::THexViewForm(wxWindow* parent)
    : wxFrame(parent, wxID_ANY, "Hex View", wxDefaultPosition, wxSize(624, 354),
              wxDEFAULT_FRAME_STYLE | wxFRAME_FLOAT_ON_PARENT)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    HexViewMemo = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                 wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxHSCROLL);
    HexViewMemo->SetFont(wxFont(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE)));
    sizer->Add(HexViewMemo, 1, wxEXPAND);
    auto* bottom = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxSize(-1, 41));
    sizer->Add(bottom, 0, wxEXPAND);
    SetSizer(sizer);
}

void THexViewForm::ShowLines(const LineList& lines)
{
    std::string text;
    size_t longest = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            text += '\n';
        text += lines[i];
        longest = std::max(longest, lines[i].size());
    }
    HexViewMemo->SetValue(fromBytes(text));
    // Wide enough for a whole line (32-byte lines are), as far as the display goes.
    wxClientDC dc(HexViewMemo);
    dc.SetFont(HexViewMemo->GetFont());
    const int frame = GetSize().x - HexViewMemo->GetClientSize().x;
    const int need = dc.GetTextExtent(wxString('0', longest)).x + frame + wxSystemSettings::GetMetric(wxSYS_VSCROLL_X) + 16;
    const int display = wxDisplay(static_cast<unsigned>(std::max(0, wxDisplay::GetFromWindow(this)))).GetClientArea().width;
    if (GetSize().x < need)
        SetSize(std::min(need, display), -1);
    if (GetParent())
        CentreOnParent();
    Show();
    Raise();
}

void THexViewForm::FormClose(wxCloseEvent& event)
{
    // The window lives as long as the main window.
    HideOnClose(this, event);
}

} // namespace qalvo
