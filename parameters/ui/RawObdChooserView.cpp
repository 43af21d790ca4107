#include "parameters/ui/RawObdChooserView.h"

#include "platform/ui/ViewText.h"

namespace qalvo {

RawObdChooserView::RawObdChooserView(rawObdData& table) : PidChooserView(table), raw_(table) {}

RawObdChooserView::~RawObdChooserView() = default;

void RawObdChooserView::buildChooser(wxSizer* sizer, wxButton* insertButton, wxButton*, int, wxWindow* parent)
{
    wxArrayString modes;
    for (const auto& m : rawObdData::modeChoices())
        modes.Add(m);
    auto* combo = new wxComboBox(parent, wxID_ANY, "Mode", wxDefaultPosition, wxDefaultSize, modes, 0,
                                 wxDefaultValidator, "comboBox");
    comboBox_ = combo;
    sizer->Add(combo, 5, sizerFlags(sizer, wxEXPAND | wxALIGN_CENTER_HORIZONTAL | wxTOP | wxBOTTOM), 5);
    auto* text = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                wxDefaultValidator, "text");
    pidText_ = text;
    sizer->Add(text, 5, sizerFlags(sizer, wxALIGN_CENTER_HORIZONTAL | wxTOP | wxBOTTOM), 5);
    insertButton_ = insertButton;
    chooseButton_ = nullptr;
}

void RawObdChooserView::hideControls()
{
    setControlsShown(false);
    showIf(pidText_.get(), false);
}

void RawObdChooserView::showControls()
{
    setControlsShown(true);
    showIf(pidText_.get(), true);
}

std::vector<int64_t> RawObdChooserView::selectedIndexes()
{
    wxComboBox* combo = comboBox_.get();
    wxTextCtrl* text = pidText_.get();
    if (!combo || !text)
        return {};
    return raw_.selectedIndexes(toBytes(combo->GetValue()), toBytes(text->GetValue()));
}

} // namespace qalvo
