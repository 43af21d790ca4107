#pragma once
// The chooser of raw OBD requests: an editable mode combo box, a PID text box
// and the Insert button.
#include "parameters/RawObdData.h"
#include "parameters/ui/PidChooserView.h"

#include <wx/textctrl.h>

namespace qalvo {

class RawObdChooserView : public PidChooserView {
public:
    explicit RawObdChooserView(rawObdData& table);
    ~RawObdChooserView() override;

    void buildChooser(wxSizer* sizer, wxButton* insertButton, wxButton* chooseButton, int chooserId,
                      wxWindow* parent) override;
    void hideControls() override;
    void showControls() override;
    std::vector<int64_t> selectedIndexes() override;

    wxComboBox* modeCombo() const { return comboBox_.get(); }
    wxTextCtrl* pidText() const { return pidText_.get(); }

private:
    rawObdData& raw_;
    wxWeakRef<wxTextCtrl> pidText_;
};

} // namespace qalvo
