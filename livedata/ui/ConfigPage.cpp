#include "livedata/ui/ConfigPage.h"

#include "livedata/ui/LiveDataFrame.h"
#include "parameters/PidFormatTable.h"
#include "platform/Registry.h"
#include "platform/ui/ListColumns.h"
#include "platform/ui/ViewText.h"

#include <wx/button.h>
#include <wx/filepicker.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

namespace qalvo {

ConfigPage::ConfigPage(wxWindow* parent, const wxColour& grey) : wxPanel(parent), grey_(grey)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    pause = new wxButton(this, LiveDataFrame::ID_PAUSE, "Pause");
    units = new wxButton(this, LiveDataFrame::ID_UNITS, metricUnits ? "Metric Units" : "Imperial Units");
    reset = new wxButton(this, LiveDataFrame::ID_RESET, "Reset");
    for (wxButton* b : {pause, units, reset})
        buttons->Add(b, 0, wxALL, 5);
    sizer->Add(buttons);
    list = makeLiveList(this, wxID_ANY, {{"PID", 75}, {"Description", 250}, {"Data", 190}});
    sizer->Add(list, 1, wxEXPAND | wxALL, 5);
    pcodeList = makeLiveList(this, wxID_ANY, {{"Code", 40}});
    descList = makeLiveList(this, wxID_ANY, {{"Desc", 40}});
    pcodeList->Hide();
    descList->Hide();
    auto* box = new wxStaticBoxSizer(wxHORIZONTAL, this, "Set Up Data Acquisition...");
    useConfig = new wxButton(box->GetStaticBox(), LiveDataFrame::ID_USE_CONFIG, "Use Config File");
    chooseData = new wxButton(box->GetStaticBox(), LiveDataFrame::ID_CHOOSE_DATA, "Choose Data");
    filePicker = new wxFilePickerCtrl(box->GetStaticBox(), wxID_ANY, fromBytes(Get_registry_value("SavePath")),
                                      "Select a file...", "*.*", wxDefaultPosition, wxDefaultSize,
                                      wxFLP_USE_TEXTCTRL | wxFLP_OPEN | wxFLP_FILE_MUST_EXIST);
    box->Add(useConfig, 0, wxALL, 2);
    box->Add(chooseData, 0, wxALL, 2);
    box->Add(filePicker, 1, wxEXPAND | wxALL, 2);
    sizer->Add(box, 0, wxEXPAND | wxALL, 5);
    log = addLogGroup(this, sizer);
    SetSizer(sizer);
}

void ConfigPage::showRows(const std::vector<ConfigDiagnostics::Row>& rows)
{
    bool same = static_cast<size_t>(list->GetItemCount()) == rows.size() &&
                static_cast<size_t>(pcodeList->GetItemCount()) == rows.size();
    for (size_t i = 0; same && i < rows.size(); ++i)
        same = toBytes(pcodeList->GetItemText(static_cast<long>(i), 0)) == rows[i].pcode;
    if (!same)
        clear();
    long row = 0;
    for (const auto& r : rows) {
        if (!same) {
            list->InsertItem(row, fromBytes(r.deviceCode));
            list->SetItem(row, 1, fromBytes(r.name));
            descList->InsertItem(row, fromBytes(r.name));
            pcodeList->InsertItem(row, fromBytes(r.pcode));
        }
        if (list->GetItemText(row, 2) != fromBytes(r.data))
            list->SetItem(row, 2, fromBytes(r.data));
        const wxColour& colour = r.grey ? grey_ : *wxWHITE;
        if (list->GetItemBackgroundColour(row) != colour)
            list->SetItemBackgroundColour(row, colour);
        FitListColumn(list, 2, fromBytes(r.data));
        ++row;
    }
    if (!same)
        FitListColumns(list);
}

std::vector<ConfigDiagnostics::Row> ConfigPage::readRows() const
{
    std::vector<ConfigDiagnostics::Row> rows;
    const long count = list->GetItemCount();
    for (long row = 0; row < count; ++row) {
        ConfigDiagnostics::Row r;
        r.deviceCode = toBytes(list->GetItemText(row, 0));
        r.name = row < descList->GetItemCount() ? toBytes(descList->GetItemText(row, 0)) : std::string();
        r.pcode = row < pcodeList->GetItemCount() ? toBytes(pcodeList->GetItemText(row, 0)) : std::string();
        r.data = toBytes(list->GetItemText(row, 2));
        r.grey = list->GetItemBackgroundColour(row) == grey_;
        rows.push_back(r);
    }
    return rows;
}

void ConfigPage::clear()
{
    list->DeleteAllItems();
    descList->DeleteAllItems();
    pcodeList->DeleteAllItems();
}

} // namespace qalvo
