#pragma once
// "Hex View": a dump of a selection of one of the text areas.
#include "terminal/DisplayFormat.h"

#include <wx/frame.h>

class wxTextCtrl;

namespace qalvo {

class THexViewForm : public wxFrame {
public:
    explicit THexViewForm(wxWindow* parent);
    // Replaces the memo's text by the lines and shows the window.
    void ShowLines(const LineList& lines);
    wxTextCtrl* HexViewMemo = nullptr;

private:
    void FormClose(wxCloseEvent& event);
    wxDECLARE_EVENT_TABLE();
};

} // namespace qalvo
