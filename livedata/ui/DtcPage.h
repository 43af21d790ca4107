#pragma once
// The "DTCs ($03/$04/$07)" page: "Read DTCs" and "Clear DTCs", the codes of
// every ECU that answered, and the makers' descriptions of the one selected.
#include "livedata/TroubleCodes.h"

#include <wx/panel.h>

#include <vector>

class wxListCtrl;

namespace qalvo {

class DtcPage : public wxPanel {
public:
    explicit DtcPage(wxWindow* parent);

    void showRows(const std::vector<DtcRow>& rows);
    void showDetails(const std::vector<DtcDetail>& details);
    // Both lists emptied.
    void clear();

    wxListCtrl* list = nullptr;
    wxListCtrl* detailList = nullptr;
};

} // namespace qalvo
