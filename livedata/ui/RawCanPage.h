#pragma once
// The "Raw Can Data" page: one row per CAN identifier with its latest data,
// coloured as the monitor's row states say; the colour box and the log box.
#include "livedata/RawCanMonitor.h"
#include "livedata/ui/LivePageParts.h"

#include <wx/colour.h>
#include <wx/panel.h>

class wxButton;
class wxCheckBox;
class wxListCtrl;
class wxTextCtrl;

namespace qalvo {

class RawCanPage : public wxPanel {
public:
    RawCanPage(wxWindow* parent, const wxColour& grey, const wxColour& changed);

    // What a run of frames did to the monitor's rows: new rows in their
    // place, and each changed row shown once.
    void showUpdates(const std::vector<RawCanMonitor::Update>& updates, const RawCanMonitor& monitor);
    void paintRow(long row, CanRowState state);

    wxListCtrl* list = nullptr;
    wxButton* pause = nullptr;
    wxButton* reset = nullptr;
    wxButton* logSelected = nullptr;
    wxButton* disableSelected = nullptr;
    wxCheckBox* colorData = nullptr;
    wxTextCtrl* colourFields[3] = {};
    LogGroup log;

private:
    const wxColour& grey_;
    const wxColour& changed_;  // unset until "Update Color"
};

} // namespace qalvo
