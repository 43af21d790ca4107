/*
 * Copies rows between a ConfigList and three list controls aligned by row index, the device list
 * holding code and description in columns 0 and 1 and the other two one field each.
 */
#include "setup/ui/SetupListCtrls.h"

#include "platform/ui/ViewText.h"

namespace qalvo {

SetupListCtrls::SetupListCtrls(wxListCtrl* deviceList, wxListCtrl* nameList, wxListCtrl* codeList)
    : ListCtrlParameterLists(deviceList, nameList, codeList),
      deviceList_(deviceList),
      nameList_(nameList),
      codeList_(codeList)
{
}

ConfigList SetupListCtrls::read() const
{
    ConfigList rows;
    if (!alive())
        return rows;
    // The device list sets the row count, so extra rows in the other lists are not read.
    long n = deviceList_->GetItemCount();
    for (long i = 0; i < n; ++i) {
        auto cell = [i](wxListCtrl* list, int column) {
            // A shorter list yields an empty field instead of reading past its end.
            return i < list->GetItemCount() ? toBytes(list->GetItemText(i, column)) : std::string();
        };
        rows.append(ConfigRow{cell(deviceList_.get(), 0), cell(deviceList_.get(), 1), cell(nameList_.get(), 0),
                              cell(codeList_.get(), 0)});
    }
    return rows;
}

void SetupListCtrls::write(const ConfigList& rows, long selected)
{
    if (!alive())
        return;
    // All three lists are cleared so that the refilled rows keep matching indices.
    deviceList_->DeleteAllItems();
    nameList_->DeleteAllItems();
    codeList_->DeleteAllItems();
    for (long i = 0; i < rows.count(); ++i) {
        const ConfigRow& r = rows.at(i);
        long row = deviceList_->InsertItem(i, fromBytes(r.deviceCode));
        deviceList_->SetItem(row, 1, fromBytes(r.description));
        nameList_->InsertItem(i, fromBytes(r.name));
        codeList_->InsertItem(i, fromBytes(r.pcode));
    }
    // Passing -1, or any index past the last row, leaves nothing selected.
    if (selected >= 0 && selected < rows.count()) {
        deviceList_->SetItemState(selected, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                                  wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
        deviceList_->EnsureVisible(selected);
    }
}

long SetupListCtrls::firstSelected() const
{
    if (!deviceList_)
        return -1;
    // Searching from -1 starts at the first row.
    return deviceList_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
}

} // namespace qalvo
