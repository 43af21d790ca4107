#include "livedata/ui/RawCanPage.h"

#include "livedata/ui/LiveDataFrame.h"
#include "platform/ui/ListColumns.h"
#include "platform/ui/ViewText.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace qalvo {

RawCanPage::RawCanPage(wxWindow* parent, const wxColour& grey, const wxColour& changed)
    : wxPanel(parent), grey_(grey), changed_(changed)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    list = makeLiveList(this, wxID_ANY, {{"CanID", 75}, {"Data", 300}});
    sizer->Add(list, 1, wxEXPAND | wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    pause = new wxButton(this, LiveDataFrame::ID_PAUSE, "Pause");
    reset = new wxButton(this, LiveDataFrame::ID_RESET, "Reset");
    logSelected = new wxButton(this, LiveDataFrame::ID_LOG_SELECTED, "Log Selected");
    disableSelected = new wxButton(this, LiveDataFrame::ID_CAN_DISABLE_SELECTED, "Disable Selected");
    for (wxButton* b : {pause, reset, logSelected, disableSelected})
        buttons->Add(b, 0, wxALL, 5);
    sizer->Add(buttons);
    auto* lower = new wxBoxSizer(wxHORIZONTAL);
    auto* colours = new wxStaticBoxSizer(wxVERTICAL, this, "Color Data...");
    wxWindow* boxParent = colours->GetStaticBox();
    colorData = new wxCheckBox(boxParent, LiveDataFrame::ID_COLOR_DATA, "Color Data");
    colours->Add(colorData, 0, wxALL, 2);
    colours->Add(new wxButton(boxParent, LiveDataFrame::ID_UPDATE_COLOR, "Update Color"), 0, wxALL, 2);
    const char* labels[3] = {"Red: ", "green: ", "Blue: "};
    for (int i = 0; i < 3; ++i) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticText(boxParent, wxID_ANY, labels[i]), 0, wxALIGN_CENTER_VERTICAL);
        colourFields[i] = new wxTextCtrl(boxParent, wxID_ANY, "01");
        row->Add(colourFields[i], 1);
        colours->Add(row, 0, wxEXPAND | wxALL, 2);
    }
    lower->Add(colours, 0, wxALL, 5);
    auto* logColumn = new wxBoxSizer(wxVERTICAL);
    log = addLogGroup(this, logColumn);
    lower->Add(logColumn, 1, wxEXPAND);
    sizer->Add(lower, 0, wxEXPAND);
    SetSizer(sizer);
}

void RawCanPage::showUpdates(const std::vector<RawCanMonitor::Update>& updates, const RawCanMonitor& monitor)
{
    // New rows go in as they came, so that the later updates' positions hold.
    std::vector<bool> changed(static_cast<size_t>(list->GetItemCount()), false);
    for (const RawCanMonitor::Update& u : updates) {
        if (u.insertedRow >= 0) {
            // The monitor's rows are as the whole run left them: the new
            // row's text is the frame's own.
            list->InsertItem(u.insertedRow, fromBytes(u.id));
            FitListColumn(list, 0, fromBytes(u.id));
            list->SetItemBackgroundColour(u.insertedRow, *wxWHITE);
            changed.insert(changed.begin() + u.insertedRow, true);
        }
        if (u.rowChanged && u.row >= 0 && static_cast<size_t>(u.row) < changed.size())
            changed[static_cast<size_t>(u.row)] = true;
    }
    for (size_t r = 0; r < changed.size() && r < monitor.rows().size(); ++r) {
        if (!changed[r])
            continue;
        const CanRow& row = monitor.rows()[r];
        list->SetItem(static_cast<long>(r), 1, fromBytes(row.data));
        paintRow(static_cast<long>(r), row.state);
    }
}

void RawCanPage::paintRow(long row, CanRowState state)
{
    switch (state) {
    case CanRowState::Disabled:
        list->SetItemBackgroundColour(row, grey_);
        break;
    case CanRowState::Changed:
        // Until "Update Color" sets a colour, a changed row stays white.
        list->SetItemBackgroundColour(row, changed_.IsOk() ? changed_ : *wxWHITE);
        break;
    case CanRowState::Logged:
        list->SetItemBackgroundColour(row, *wxWHITE);
        break;
    }
}

} // namespace qalvo
