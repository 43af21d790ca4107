#pragma once
// The J1939 chooser: the base combo box of parameters plus a source-address
// box, and the source-address box that a readout chooser window adds under
// its control key. Each box hands its text to the table as it changes and
// takes it back when the box goes, so the table never holds a control.
#include "parameters/J1939PidData.h"
#include "parameters/ui/PidChooserView.h"

#include <wx/textctrl.h>

namespace qalvo {

class J1939ChooserView : public PidChooserView {
public:
    explicit J1939ChooserView(J1939PidData& table);
    ~J1939ChooserView() override;

    void addSourceControls(int64_t controlKey, wxSizer* sizer, wxWindow* parent) override;
    void buildChooser(wxSizer* sizer, wxButton* insertButton, wxButton* chooseButton, int chooserId,
                      wxWindow* parent) override;
    void hideControls() override;
    void showControls() override;

    wxTextCtrl* sourceBox() const { return sourceBox_.get(); }
    wxTextCtrl* readoutSourceBox() const { return readoutSourceBox_.get(); }

private:
    wxTextCtrl* makeSourceBox(int64_t controlKey, wxSizer* sizer, wxWindow* parent);

    J1939PidData& j1939_;
    wxWeakRef<wxTextCtrl> sourceBox_;
    wxWeakRef<wxTextCtrl> readoutSourceBox_;
};

} // namespace qalvo
