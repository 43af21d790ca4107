#include "terminal/ui/HexViewForm.h"
#include "platform/ui/ViewText.h"
#include "terminal/ui/HideOnClose.h"

#include <wx/panel.h>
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
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i)
            text += '\n';
        text += lines[i];
    }
    HexViewMemo->SetValue(fromBytes(text));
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
