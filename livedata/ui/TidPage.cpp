#include "livedata/ui/TidPage.h"

#include "livedata/VehicleReset.h"
#include "livedata/ui/LiveDataFrame.h"
#include "livedata/ui/LivePageParts.h"
#include "platform/ui/ListColumns.h"
#include "platform/ui/ViewText.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>

namespace qalvo {

TidPage::TidPage(wxWindow* parent, const wxColour& grey) : wxPanel(parent), grey_(grey)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    list = makeLiveList(this, wxID_ANY,
                        {{"TID", 40}, {"Test Description", 100}, {"Component", 60}, {"Test Value", 120},
                         {"Test Limit", 120}, {"Limit Type", 60}});
    sizer->Add(list, 1, wxEXPAND | wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    pause = new wxButton(this, LiveDataFrame::ID_PAUSE, "Pause");
    reset = new wxButton(this, LiveDataFrame::ID_RESET, "Reset");
    buttons->Add(pause, 0, wxALL, 5);
    buttons->Add(reset, 0, wxALL, 5);
    sizer->Add(buttons);
    SetSizer(sizer);
    fill(SupportWords{});
}

void TidPage::fill(const SupportWords& tidSupport)
{
    list->DeleteAllItems();
    long row = 0;
    for (int tid : supportedTids(tidSupport)) {
        list->InsertItem(row, hexCell(static_cast<unsigned>(tid)));
        list->SetItem(row, 1, fromBytes(getTIDdesc(tid)));
        ++row;
    }
    FitListColumns(list);
}

void TidPage::showResult(long row, const TidPollResult& r)
{
    list->SetItemBackgroundColour(row, r.failed ? grey_ : *wxWHITE);
    for (int c = 0; c < 4; ++c) {
        list->SetItem(row, 2 + c, fromBytes(r.columns[c]));
        FitListColumn(list, 2 + c, fromBytes(r.columns[c]));
    }
}

void TidPage::clearValues()
{
    for (long row = 0; row < list->GetItemCount(); ++row)
        for (int c = 2; c < 6; ++c)
            list->SetItem(row, c, "");
}

} // namespace qalvo
