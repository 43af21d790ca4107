#pragma once
// The device-setup window's three row-aligned list controls as the registry
// fills them: the visible list (device code, description), the hidden name
// list and the hidden parameter-code list.
#include "parameters/ParameterLists.h"

#include <wx/listctrl.h>
#include <wx/weakref.h>

namespace qalvo {

class ListCtrlParameterLists : public ParameterLists {
public:
    ListCtrlParameterLists(wxListCtrl* deviceList, wxListCtrl* nameList, wxListCtrl* codeList);

    // A row at `position` (clamped to the row count) in all three lists;
    // nothing when a list is gone.
    void insertRow(long position, const std::string& deviceCode, const std::string& name,
                   const std::string& pcode) override;

private:
    wxWeakRef<wxListCtrl> deviceList_, nameList_, codeList_;
};

} // namespace qalvo
