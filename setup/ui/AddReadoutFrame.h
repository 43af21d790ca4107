#pragma once
// The readout chooser ("Choose Readouts"): every parameter of the table
// that was current when it opened, one row per model year and model,
// narrowed by year, model and a description search, sorted by clicking a
// column, and inserted in bulk into the device-setup window's three lists.
// It writes into those lists only while they exist; the device-setup
// window closes it when it closes itself.
#include "setup/ReadoutChooser.h"
#include "setup/ui/SetupListCtrls.h"

#include <memory>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/textctrl.h>

namespace qalvo {

class PidChooserView;

class AddReadoutFrame : public wxFrame {
public:
    enum {
        ID_INSERT = 0,
        ID_SEARCH = 1,
        ID_YEAR = 2,
        ID_MODEL = 3,
        ID_FILTER_ALL = 4,
        ID_LIST = 5,
    };

    // Lists the registry's current table; the three lists are the device-setup window's.
    AddReadoutFrame(wxListCtrl* setupDeviceList, wxListCtrl* setupNameList, wxListCtrl* setupCodeList,
                    const wxString& title, const wxPoint& pos, const wxSize& size, long style);
    ~AddReadoutFrame() override;

    void OnClose(wxCloseEvent& event);
    void OnInsert(wxCommandEvent& event);
    void OnSearch(wxCommandEvent& event);
    void OnFilterChanged(wxCommandEvent& event);
    void OnColumnClick(wxListEvent& event);

    // Whether this chooser writes into that list.
    bool WritesInto(const wxListCtrl* list) const { return list && setupLists.deviceList() == list; }
    const ReadoutChooser& Chooser() const { return *chooser; }
    wxListCtrl* ReadoutList() const { return readoutList; }
    wxComboBox* YearCombo() const { return yearCombo; }
    wxComboBox* ModelCombo() const { return modelCombo; }
    wxTextCtrl* SearchText() const { return searchText; }
    wxCheckBox* AllFilterBox() const { return allFilterBox; }

    // The rows shown again under the current filters.
    void refillList();

private:
    void addRow(size_t position);

    std::unique_ptr<ReadoutChooser> chooser;
    std::unique_ptr<PidChooserView> sourceView;  // keeps the table's source controls of this window
    SetupListCtrls setupLists;
    wxComboBox* yearCombo = nullptr;
    wxComboBox* modelCombo = nullptr;
    wxTextCtrl* searchText = nullptr;
    wxListCtrl* readoutList = nullptr;
    wxCheckBox* allFilterBox = nullptr;
    std::string searchPattern = "*";

    wxDECLARE_EVENT_TABLE();
};

// The open readout chooser; null when none is open.
extern AddReadoutFrame* openAddReadoutFrame;

} // namespace qalvo
