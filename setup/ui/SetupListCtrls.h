#pragma once
// The device-setup window's three row-aligned list controls (the visible
// device-code list with its description column, the hidden name list and
// the hidden parameter-code list) read into and written from a ConfigList.
// The controls are tracked weakly: once their window is gone, reads give no
// rows and writes do nothing.
#include "parameters/ui/ListCtrlParameterLists.h"
#include "setup/ConfigList.h"

#include <wx/listctrl.h>
#include <wx/weakref.h>

namespace qalvo {

class SetupListCtrls : public ListCtrlParameterLists {
public:
    SetupListCtrls(wxListCtrl* deviceList, wxListCtrl* nameList, wxListCtrl* codeList);

    bool alive() const { return deviceList_ && nameList_ && codeList_; }
    wxListCtrl* deviceList() const { return deviceList_.get(); }
    ConfigList read() const;
    // Replaces every row; then selects `selected` (-1: none).
    void write(const ConfigList& rows, long selected = -1);
    // The first selected row of the device list; -1 when none.
    long firstSelected() const;

private:
    wxWeakRef<wxListCtrl> deviceList_, nameList_, codeList_;
};

} // namespace qalvo
