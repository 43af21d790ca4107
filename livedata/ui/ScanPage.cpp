#include "livedata/ui/ScanPage.h"

#include "livedata/EcuReplies.h"
#include "livedata/ui/LiveDataFrame.h"
#include "livedata/ui/LivePageParts.h"
#include "platform/ui/ListColumns.h"
#include "platform/ui/ViewText.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace qalvo {

ScanPage::ScanPage(wxWindow* parent) : wxPanel(parent)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    list = makeLiveList(this, wxID_ANY, {{"Mode", 40}, {"Pid", 75}, {"Value Returned", 350}});
    sizer->Add(list, 1, wxEXPAND | wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    pause = new wxButton(this, LiveDataFrame::ID_PAUSE, "Pause");
    reset = new wxButton(this, LiveDataFrame::ID_RESET, "Reset");
    modeText = new wxTextCtrl(this, wxID_ANY, "01");
    buttons->Add(pause, 0, wxALL, 5);
    buttons->Add(reset, 0, wxALL, 5);
    buttons->Add(new wxStaticText(this, wxID_ANY, "Mode: "), 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    buttons->Add(modeText, 0, wxALL, 5);
    buttons->Add(new wxButton(this, LiveDataFrame::ID_COMPAT_SAVE, "Save Compatibility Info"), 0, wxALL, 5);
    sizer->Add(buttons);
    SetSizer(sizer);
}

uint32_t ScanPage::mode() const
{
    const std::vector<uint32_t> m = scanHexFields(toBytes(modeText->GetValue()), 1);
    return m.empty() ? 0 : m[0];
}

void ScanPage::showResult(const ScanPollResult& r, size_t kept)
{
    long row = list->GetItemCount();
    if (static_cast<size_t>(row) == kept)
        list->InsertItem(row, "");
    else
        --row;
    const std::string texts[3] = {r.modeText, r.itemText, r.value};
    for (int c = 0; c < 3; ++c) {
        list->SetItem(row, c, fromBytes(texts[c]));
        FitListColumn(list, c, fromBytes(texts[c]));
    }
    list->EnsureVisible(row);
}

void ScanPage::dropUnfinished(size_t kept)
{
    if (static_cast<size_t>(list->GetItemCount()) > kept)
        list->DeleteItem(list->GetItemCount() - 1);
}

} // namespace qalvo
