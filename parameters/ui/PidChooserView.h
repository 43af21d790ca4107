#pragma once
// The chooser controls of one parameter table in the device-setup window.
//
// Design: tables hold no window pointers. For each table that the window
// shows, it makes a view with makeChooserView(table); the view creates the
// controls (the parent window owns them, the view tracks them through weak
// references so that it never touches a destroyed control), keeps the record
// index of each combo item, and turns the user's choice into a ChooserChoice
// that the table's logic (PidData::selectedIndexes) answers. A table subclass
// with controls of its own derives a view from PidChooserView, overrides the
// operations it needs, and registers a factory with registerChooserView; the
// factory returns null for tables that are not its kind. makeChooserView asks
// the factories newest first and falls back to this base view.
#include "parameters/PidData.h"

#include <functional>
#include <memory>
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/weakref.h>
#include <wx/window.h>

namespace qalvo {

class PidChooserView {
public:
    explicit PidChooserView(PidData& table);
    virtual ~PidChooserView();
    PidChooserView(const PidChooserView&) = delete;
    PidChooserView& operator=(const PidChooserView&) = delete;

    PidData& table() const { return table_; }

    // Source controls of a readout chooser window under its control key
    // (J1939 source address); the base adds nothing.
    virtual void addSourceControls(int64_t controlKey, wxSizer* sizer, wxWindow* parent);
    // The combo box of the table's items; keeps the two buttons given (the
    // Choose Readouts button not for a mode $06 table).
    virtual void buildChooser(wxSizer* sizer, wxButton* insertButton, wxButton* chooseButton, int chooserId,
                              wxWindow* parent);
    // The whole panel: buttons, combo box and, for mode $06, the five check
    // boxes; everything starts hidden.
    virtual void buildReadoutPanel(wxSizer* sizer, int insertId, int chooseId, int selectAllId, int chooserId,
                                   wxWindow* parent);
    virtual void hideControls();
    virtual void showControls();
    // Reaction to a change of the chooser; the base passes it to the table.
    virtual void onChooserChanged();
    // The record indexes the controls name; an unreadable choice shows
    // "Could not interpret: ..." and gives an empty list.
    virtual std::vector<int64_t> selectedIndexes();
    // Lets the user pick a database file for the table; the base does nothing.
    virtual void chooseDatabaseFile(wxWindow* parent);

    // The controls, for the window's event handlers and for tests (null before
    // they are built or after their window is gone).
    wxComboBox* comboBox() const { return comboBox_.get(); }
    wxButton* insertButton() const { return insertButton_.get(); }
    wxButton* chooseButton() const { return chooseButton_.get(); }
    wxCheckBox* componentIdBox() const { return componentIdBox_.get(); }
    wxCheckBox* testPassedBox() const { return testPassedBox_.get(); }
    wxCheckBox* testTypeBox() const { return testTypeBox_.get(); }
    wxCheckBox* resultValueBox() const { return resultValueBox_.get(); }
    wxCheckBox* testLimitBox() const { return testLimitBox_.get(); }

protected:
    // The combo box's current choice, with the mode $06 boxes.
    ChooserChoice currentChoice() const;
    static void showIf(wxWindow* w, bool show);
    // Shows or hides every control the base view built.
    void setControlsShown(bool show);
    // The sizer flags that apply to this sizer (for subclass views too).
    static int sizerFlags(wxSizer* sizer, int flags);

    PidData& table_;
    wxWeakRef<wxComboBox> comboBox_;
    wxWeakRef<wxButton> insertButton_;
    wxWeakRef<wxButton> chooseButton_;
    wxWeakRef<wxCheckBox> componentIdBox_, testPassedBox_, testTypeBox_, resultValueBox_, testLimitBox_;
    std::vector<int64_t> itemIndexes_;  // record index of each combo item
};

// Returns a view for the table, or null when the table is not its kind.
using ChooserViewFactory = std::function<std::unique_ptr<PidChooserView>(PidData&)>;
void registerChooserView(ChooserViewFactory factory);
// The newest registered factory that accepts the table, else the base view.
std::unique_ptr<PidChooserView> makeChooserView(PidData& table);

} // namespace qalvo
