#pragma once
// The registry's part of the device-setup window: the chooser controls of
// every listed table and setting object, and the manufacturer combo box with
// its "Select PIDs" button, all built into one sizer; one of them is shown
// at a time. The window owns the controls; this view owns one
// PidChooserView per table and follows the window's type chooser. Build one
// per device-setup window and drop it with the window.
#include "parameters/OBDData.h"
#include "parameters/ui/PidChooserView.h"

#include <map>
#include <memory>
#include <string>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/weakref.h>
#include <wx/window.h>

namespace qalvo {

class TableChooserView {
public:
    explicit TableChooserView(OBDData& obd);
    ~TableChooserView();
    TableChooserView(const TableChooserView&) = delete;
    TableChooserView& operator=(const TableChooserView&) = delete;

    // The chooser of one name of OBDData::tableNames (the window calls it
    // for every name, then hideAllChoosers and showChooser of the first).
    void buildTableChooser(const std::string& typeName, wxSizer* sizer, int insertId, int chooseId,
                           int selectAllId, int viewId, wxWindow* parent);
    void hideAllChoosers();
    // Shows the chooser of a type name and makes it the chosen one (nothing is hidden here).
    void showChooser(const std::string& typeName);
    // A change in a chooser's own controls (the CAN database view and message combos).
    void onChooserChanged(const std::string& typeName);
    // "Select All" and "Insert" of the chosen type: rows into the three lists.
    bool insertAllParameters(const std::string& typeName, long position, ParameterLists& lists);
    bool insertSelectedParameters(const std::string& typeName, long position, ParameterLists& lists);
    // Makes the table of the chosen type (or the chosen manufacturer) current
    // for the readout chooser; false for a setting object.
    bool selectChosenTable();

    // The entry whose chooser is shown; -1 while the manufacturer combo is shown.
    int chosenEntry() const { return chosenEntry_; }
    // The view of a type name's chooser; null when none was built.
    PidChooserView* viewFor(const std::string& typeName) const;
    wxComboBox* manufacturerCombo() const { return manufacturerCombo_.get(); }
    wxButton* selectPidsButton() const { return selectPidsButton_.get(); }

private:
    OBDData& obd_;
    std::map<int, std::unique_ptr<PidChooserView>> views_;  // by entry
    wxWeakRef<wxComboBox> manufacturerCombo_;
    wxWeakRef<wxButton> selectPidsButton_;
    int chosenEntry_ = -1;
};

// Registers the chooser views of the registry's table classes (once).
void registerTableChooserViews();

// Adds the current table's source controls to a readout chooser window under
// its control key (the J1939 source-address box; other tables add nothing).
// The controls work on their own: the returned view may be dropped at once.
std::unique_ptr<PidChooserView> addSourceControls(OBDData& obd, int64_t controlKey, wxSizer* sizer,
                                                  wxWindow* parent);

} // namespace qalvo
