#include "livedata/ui/LivePageParts.h"

#include "livedata/ui/LiveDataFrame.h"
#include "platform/Registry.h"
#include "platform/ui/ListColumns.h"
#include "platform/ui/ViewText.h"

#include <wx/checkbox.h>
#include <wx/filepicker.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

#include <chrono>
#include <cstdio>

namespace qalvo {

wxListCtrl* makeLiveList(wxWindow* parent, wxWindowID id, std::initializer_list<std::pair<const char*, int>> columns,
                         long extraStyle)
{
    auto* list = new wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_HRULES | extraStyle);
    list->SetBackgroundColour(*wxWHITE);
    int i = 0;
    for (const auto& c : columns)
        list->InsertColumn(i++, c.first, wxLIST_FORMAT_LEFT, c.second);
    FitListColumns(list);  // the headers at least
    return list;
}

LogGroup addLogGroup(wxWindow* parent, wxSizer* sizer)
{
    LogGroup g;
    auto* box = new wxStaticBoxSizer(wxVERTICAL, parent, "Log Data...");
    g.log = new wxCheckBox(box->GetStaticBox(), LiveDataFrame::ID_LOG_DATA, "Log data to folder");
    g.prompt = new wxCheckBox(box->GetStaticBox(), LiveDataFrame::ID_PROMPT_NAME, "Prompt for file name");
    g.folder = new wxDirPickerCtrl(box->GetStaticBox(), wxID_ANY, fromBytes(Get_registry_value("SavePath")),
                                   "Select a folder...", wxDefaultPosition, wxDefaultSize,
                                   wxDIRP_USE_TEXTCTRL | wxDIRP_DIR_MUST_EXIST);
    box->Add(g.log, 0, wxALL, 2);
    box->Add(g.prompt, 0, wxALL, 2);
    box->Add(g.folder, 0, wxEXPAND | wxALL, 2);
    sizer->Add(box, 0, wxEXPAND | wxALL, 5);
    return g;
}

std::string hexCell(unsigned value, const char* pattern)
{
    char text[16];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

uint64_t steadyMs()
{
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

} // namespace qalvo
