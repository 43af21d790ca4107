#include "livedata/ui/DtcPage.h"

#include "livedata/ui/LiveDataFrame.h"
#include "livedata/ui/LivePageParts.h"
#include "platform/ui/ListColumns.h"
#include "platform/ui/ViewText.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>

namespace qalvo {

DtcPage::DtcPage(wxWindow* parent) : wxPanel(parent)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, LiveDataFrame::ID_READ_DTCS, "Read DTCs"), 0, wxALL, 5);
    buttons->Add(new wxButton(this, LiveDataFrame::ID_CLEAR_DTCS, "Clear DTCs"), 0, wxALL, 5);
    sizer->Add(buttons);
    // The codes of several ECUs are told apart by the ECU that sent them.
    list = makeLiveList(this, LiveDataFrame::ID_DTC_LIST, {{"State", 80}, {"Code", 120}, {"Type", 240}, {"ECU", 80}});
    sizer->Add(list, 1, wxEXPAND | wxALL, 5);
    detailList = makeLiveList(this, wxID_ANY, {{"Make", 120}, {"Description", 320}});
    sizer->Add(detailList, 1, wxEXPAND | wxALL, 5);
    SetSizer(sizer);
}

void DtcPage::showRows(const std::vector<DtcRow>& rows)
{
    clear();
    long i = 0;
    for (const DtcRow& row : rows) {
        list->InsertItem(i, fromBytes(row.state));
        list->SetItem(i, 1, fromBytes(row.code));
        list->SetItem(i, 2, fromBytes(row.type));
        list->SetItem(i, 3, fromBytes(row.ecu));
        ++i;
    }
    FitListColumns(list);
}

void DtcPage::showDetails(const std::vector<DtcDetail>& details)
{
    detailList->DeleteAllItems();
    long row = 0;
    for (const DtcDetail& d : details) {
        detailList->InsertItem(row, fromBytes(d.make));
        detailList->SetItem(row, 1, fromBytes(d.description));
        ++row;
    }
    FitListColumns(detailList);
}

void DtcPage::clear()
{
    list->DeleteAllItems();
    detailList->DeleteAllItems();
}

} // namespace qalvo
