#include "parameters/ui/ValueChooserView.h"

#include "parameters/MinTimePData.h"
#include "platform/ui/ViewText.h"

namespace qalvo {

ValueChooserView::ValueChooserView(ValuePidData& table) : PidChooserView(table) {}

ValueChooserView::~ValueChooserView() = default;

const std::vector<std::string>& ValueChooserView::intervalChoices()
{
    // Leading blanks align the numbers.
    static const std::vector<std::string> choices = {"   10 (10ms)",  "   50 (50ms)", "  100 (100ms)",
                                                     "  500 (500ms)", " 1000 (1s)",   " 5000 (5s)",
                                                     "10000 (10s)",   "30000 (30s)",  "60000 (60s)"};
    return choices;
}

void ValueChooserView::buildChooser(wxSizer* sizer, wxButton* insertButton, wxButton*, int, wxWindow* parent)
{
    if (dynamic_cast<MinTimePData*>(&table_)) {
        wxArrayString items;
        for (const auto& c : intervalChoices())
            items.Add(c);
        auto* combo = new wxComboBox(parent, wxID_ANY, "0 (Full speed)", wxDefaultPosition, wxDefaultSize, items, 0,
                                     wxDefaultValidator, "comboBox");
        comboBox_ = combo;
        sizer->Add(combo, 5, sizerFlags(sizer, wxEXPAND | wxALIGN_CENTER_HORIZONTAL | wxTOP | wxBOTTOM), 5);
    } else {
        auto* text = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                    wxDefaultValidator, "text");
        valueText_ = text;
        sizer->Add(text, 5, sizerFlags(sizer, wxALIGN_CENTER_HORIZONTAL | wxTOP | wxBOTTOM), 5);
    }
    // Only the value and "Insert": the readout chooser never opens for these tables.
    insertButton_ = insertButton;
    chooseButton_ = nullptr;
}

void ValueChooserView::hideControls()
{
    setControlsShown(false);
    showIf(valueText_.get(), false);
}

void ValueChooserView::showControls()
{
    setControlsShown(true);
    showIf(valueText_.get(), true);
}

std::vector<int64_t> ValueChooserView::selectedIndexes()
{
    ChooserChoice choice;
    wxString text;
    if (wxTextCtrl* box = valueText_.get())
        text = box->GetValue();
    else if (wxComboBox* combo = comboBox_.get())
        text = combo->GetValue();
    else
        return {};
    choice.text = toBytes(text);
    return table_.selectedIndexes(choice);
}

} // namespace qalvo
