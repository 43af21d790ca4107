#include "livedata/ui/Mode01Page.h"

#include "livedata/ui/LiveDataFrame.h"
#include "parameters/PidFormatTable.h"
#include "platform/ui/ListColumns.h"
#include "platform/ui/ViewText.h"

#include <wx/button.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

namespace qalvo {

Mode01Page::Mode01Page(wxWindow* parent, const wxColour& grey) : wxPanel(parent), grey_(grey)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    list = makeLiveList(this, wxID_ANY, {{"PID", 50}, {"Supported?", 85}, {"Description", 165}, {"Data", 180}});
    sizer->Add(list, 1, wxEXPAND | wxALL, 5);
    auto* box = new wxStaticBoxSizer(wxHORIZONTAL, this, "PID Control");
    wxWindow* boxParent = box->GetStaticBox();
    auto* grid = new wxGridSizer(2, 4, 2, 2);
    pause = new wxButton(boxParent, LiveDataFrame::ID_PAUSE, "Pause");
    units = new wxButton(boxParent, LiveDataFrame::ID_UNITS, metricUnits ? "Metric Units" : "Imperial Units");
    reset = new wxButton(boxParent, LiveDataFrame::ID_RESET, "Reset");
    rowButtons[0] = new wxButton(boxParent, LiveDataFrame::ID_ENABLE_SELECTED, "Enable Selected");
    rowButtons[2] = new wxButton(boxParent, LiveDataFrame::ID_ENABLE_ALL, "Enable All");
    rowButtons[1] = new wxButton(boxParent, LiveDataFrame::ID_DISABLE_SELECTED, "Disable Selected");
    rowButtons[3] = new wxButton(boxParent, LiveDataFrame::ID_DISABLE_ALL, "Disable All");
    for (wxButton* b : {pause, units, reset, rowButtons[0], rowButtons[2], rowButtons[1], rowButtons[3]})
        grid->Add(b, 0, wxEXPAND);
    box->Add(grid, 1, wxEXPAND);
    sizer->Add(box, 0, wxEXPAND | wxALL, 5);
    log = addLogGroup(this, sizer);
    SetSizer(sizer);
    fill(SupportWords{});
}

void Mode01Page::fill(const SupportWords& pidSupport)
{
    list->DeleteAllItems();
    list->SetBackgroundColour(*wxWHITE);
    for (long row = 0; pidFormatTable[row].pid != 0; ++row) {
        const int pid = pidFormatTable[row].pid;
        const bool supported = isPidSupported(pidSupport, pid);
        list->InsertItem(row, hexCell(static_cast<unsigned>(pid)));
        list->SetItem(row, 1, supported ? "Yes" : "No");
        list->SetItem(row, 2, fromBytes(pidFormatTable[row].mnemonic));
        list->SetItemBackgroundColour(row, supported ? *wxWHITE : grey_);
    }
    FitListColumns(list);
}

void Mode01Page::setRow(long row, bool on)
{
    list->SetItemBackgroundColour(row, on ? *wxWHITE : grey_);
    if (!on)
        list->SetItem(row, 3, "");
}

bool Mode01Page::rowOn(long row) const
{
    return list->GetItemBackgroundColour(row) != grey_;
}

void Mode01Page::showValue(long row, const std::string& text)
{
    list->SetItem(row, 3, fromBytes(text));
    FitListColumn(list, 3, fromBytes(text));
}

void Mode01Page::clearValues()
{
    for (long row = 0; row < list->GetItemCount(); ++row)
        list->SetItem(row, 3, "");
}

} // namespace qalvo
