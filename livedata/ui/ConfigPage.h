#pragma once
// The "Configurable Diagnostics" page: the parameters of a configuration
// file or of "Choose Data", one row each with its polled value. Two hidden
// lists hold each row's parameter code and name for the device-setup window
// that "Choose Data" opens.
#include "livedata/ValuePolling.h"
#include "livedata/ui/LivePageParts.h"

#include <wx/colour.h>
#include <wx/panel.h>

#include <vector>

class wxButton;
class wxFilePickerCtrl;
class wxListCtrl;

namespace qalvo {

class ConfigPage : public wxPanel {
public:
    ConfigPage(wxWindow* parent, const wxColour& grey);

    // Shows the rows; while only their values change the rows stay, so that
    // the list is not rebuilt (and never painted) a hundred times a second.
    void showRows(const std::vector<ConfigDiagnostics::Row>& rows);
    // The rows as the lists hold them (another window may have filled them).
    std::vector<ConfigDiagnostics::Row> readRows() const;
    void clear();

    wxButton* pause = nullptr;
    wxButton* units = nullptr;
    wxButton* reset = nullptr;
    wxListCtrl* list = nullptr;       // "PID", "Description", "Data"
    wxListCtrl* pcodeList = nullptr;  // hidden: the parameter codes
    wxListCtrl* descList = nullptr;   // hidden: the names
    wxButton* useConfig = nullptr;
    wxButton* chooseData = nullptr;
    wxFilePickerCtrl* filePicker = nullptr;
    LogGroup log;

private:
    const wxColour& grey_;
};

} // namespace qalvo
