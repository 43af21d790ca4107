#pragma once
// The "OBD Test Results" page: one row per supported mode $06 test, filled
// by one pass of polling per press.
#include "livedata/ValuePolling.h"
#include "livedata/VehicleRequests.h"

#include <wx/colour.h>
#include <wx/panel.h>

class wxButton;
class wxListCtrl;

namespace qalvo {

class TidPage : public wxPanel {
public:
    TidPage(wxWindow* parent, const wxColour& grey);

    void fill(const SupportWords& tidSupport);
    // A test's result: grey when it failed.
    void showResult(long row, const TidPollResult& r);
    void clearValues();

    wxListCtrl* list = nullptr;
    wxButton* pause = nullptr;
    wxButton* reset = nullptr;

private:
    const wxColour& grey_;
};

} // namespace qalvo
