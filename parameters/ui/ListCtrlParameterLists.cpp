/*
 * Inserts each registry row into three list controls at the same position, keeping their rows
 * aligned. The lists are held by weak references, so once any of them is destroyed, insertions are
 * skipped entirely rather than applied to only some.
 */
#include "parameters/ui/ListCtrlParameterLists.h"

#include "platform/ui/ViewText.h"

namespace qalvo {

ListCtrlParameterLists::ListCtrlParameterLists(wxListCtrl* deviceList, wxListCtrl* nameList, wxListCtrl* codeList)
    : deviceList_(deviceList), nameList_(nameList), codeList_(codeList)
{
}

void ListCtrlParameterLists::insertRow(long position, const std::string& deviceCode, const std::string& name,
                                       const std::string& pcode)
{
    wxListCtrl* devices = deviceList_.get();
    wxListCtrl* names = nameList_.get();
    wxListCtrl* codes = codeList_.get();
    if (!devices || !names || !codes)
        return;
    // Clamping: -3 becomes 0, and 10 with 4 rows becomes 4, which appends.
    long at = position < 0 ? 0 : position;
    if (at > devices->GetItemCount())
        at = devices->GetItemCount();
    // Column 1 is set on the row InsertItem actually used. The name goes both there and into the
    // hidden name list.
    long row = devices->InsertItem(at, fromBytes(deviceCode));
    devices->SetItem(row, 1, fromBytes(name));
    names->InsertItem(at, fromBytes(name));
    codes->InsertItem(at, fromBytes(pcode));
}

} // namespace qalvo
