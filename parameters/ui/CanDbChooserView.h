#pragma once
// The chooser controls of a CAN database table: three read-only combo boxes
// (view, message, signal) and the Insert, Select All and Choose buttons.
//
// The view listens to its table while the controls exist and applies the
// updates the table's chooser logic computes (CanDbPidData::startChooser,
// chooserChanged, and the refresh after a load). When the controls' window
// closes, the view stops listening, so the table then loads and asks for
// files without touching any control; destroying the view does the same.
#include "parameters/CanDbPidData.h"
#include "parameters/ui/PidChooserView.h"

namespace qalvo {

class CanDbChooserView : public PidChooserView {
public:
    explicit CanDbChooserView(CanDbPidData& table);
    ~CanDbChooserView() override;

    CanDbPidData& canTable() const { return can_; }

    // Buttons "Insert", "Select All" and "Choose" beside the three combos.
    void buildReadoutPanel(wxSizer* sizer, int insertId, int chooseId, int selectAllId, int chooserId,
                           wxWindow* parent) override;
    // The three combos; the third argument is the Select All button.
    void buildChooser(wxSizer* sizer, wxButton* insertButton, wxButton* selectAllButton, int chooserId,
                      wxWindow* parent) override;
    void hideControls() override;
    void showControls() override;
    // After a change of the view or the message combo (both carry the chooser id).
    void onChooserChanged() override;
    std::vector<int64_t> selectedIndexes() override;
    void chooseDatabaseFile(wxWindow* parent) override;

    wxComboBox* viewCombo() const { return viewCombo_.get(); }
    wxComboBox* messageCombo() const { return messageCombo_.get(); }
    wxComboBox* signalCombo() const { return signalCombo_.get(); }
    wxButton* selectAllButton() const { return selectAllButton_.get(); }
    wxWindow* chooserParent() const { return chooserParent_.get(); }

private:
    void apply(const CanDbChooserUpdate& update);
    // The six controls in their order: view, message, signal, Insert, Select All, Choose.
    void showAll(bool show);
    void stopListening();
    void onComboDestroyed(wxWindowDestroyEvent& event);

    CanDbPidData& can_;
    wxWeakRef<wxComboBox> viewCombo_, messageCombo_, signalCombo_;
    wxWeakRef<wxButton> selectAllButton_;
    wxWeakRef<wxWindow> chooserParent_;
    int listener_ = 0;
};

// Makes makeChooserView build a CanDbChooserView for CAN database tables.
// Safe to call more than once.
void registerCanDbChooserView();

} // namespace qalvo
