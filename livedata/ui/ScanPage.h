#pragma once
// The "Scan PIDs" page: every number of the mode in "Mode: " asked once per
// press; the answered ones stay listed for the compatibility report, and so
// do the answers that could not be read, naming their line.
#include "livedata/ValuePolling.h"

#include <wx/panel.h>

class wxButton;
class wxListCtrl;
class wxTextCtrl;

namespace qalvo {

class ScanPage : public wxPanel {
public:
    explicit ScanPage(wxWindow* parent);

    // The mode to scan, read as hexadecimal.
    uint32_t mode() const;
    // Shows an item on the last row: a new one when the rows that stay fill
    // the list (`kept` of them), else the unfinished row.
    void showResult(const ScanPollResult& r, size_t kept);
    // An unfinished scan leaves no row behind.
    void dropUnfinished(size_t kept);

    wxListCtrl* list = nullptr;
    wxButton* pause = nullptr;
    wxButton* reset = nullptr;
    wxTextCtrl* modeText = nullptr;
};

} // namespace qalvo
