#pragma once
// The "Powertrain Diagnostics ($01)" page: one row per mode $01 PID of the
// formatter table, white when switched on and grey when off, its polled
// value in "Data"; the "PID Control" buttons and the log box.
#include "livedata/VehicleRequests.h"
#include "livedata/ui/LivePageParts.h"

#include <wx/colour.h>
#include <wx/panel.h>

class wxButton;
class wxListCtrl;

namespace qalvo {

class Mode01Page : public wxPanel {
public:
    Mode01Page(wxWindow* parent, const wxColour& grey);

    // One row per PID: "Yes" and white when supported, "No" and grey otherwise.
    void fill(const SupportWords& pidSupport);
    void setRow(long row, bool on);
    bool rowOn(long row) const;
    void showValue(long row, const std::string& text);
    // Every "Data" cell emptied: the values are no longer current.
    void clearValues();

    wxListCtrl* list = nullptr;
    wxButton* pause = nullptr;
    wxButton* units = nullptr;
    wxButton* reset = nullptr;
    wxButton* rowButtons[4] = {};  // enable selected, disable selected, enable all, disable all
    LogGroup log;

private:
    const wxColour& grey_;
};

} // namespace qalvo
