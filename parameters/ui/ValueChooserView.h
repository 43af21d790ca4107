#pragma once
// The chooser of a table whose index is the value itself: a text box for a
// hexadecimal identifier (raw CAN identifiers, OBD address settings) or an
// editable combo box of sampling times (minimum sampling time), and the
// Insert button. The typed text goes to the table, which refuses what it
// cannot take.
#include "parameters/ValuePidData.h"
#include "parameters/ui/PidChooserView.h"

#include <wx/textctrl.h>

namespace qalvo {

class ValueChooserView : public PidChooserView {
public:
    explicit ValueChooserView(ValuePidData& table);
    ~ValueChooserView() override;

    void buildChooser(wxSizer* sizer, wxButton* insertButton, wxButton* chooseButton, int chooserId,
                      wxWindow* parent) override;
    void hideControls() override;
    void showControls() override;
    std::vector<int64_t> selectedIndexes() override;

    // The value control: a text box, or for sampling times the combo box.
    wxTextCtrl* valueText() const { return valueText_.get(); }
    wxComboBox* intervalCombo() const { return comboBox_.get(); }

    // The choices of the sampling-time combo box.
    static const std::vector<std::string>& intervalChoices();

private:
    wxWeakRef<wxTextCtrl> valueText_;
};

} // namespace qalvo
