/*
 * Extends the base chooser with source-address text boxes. One box, keyed kTableChooserKey,
 * follows the table's combo; another is added per readout window under that window's key. Each box
 * seeds the table with the default text, pushes every edit to it, and makes it forget the key when
 * the box is destroyed. Hide and show affect only the table-level box.
 */
#include "parameters/ui/J1939ChooserView.h"

#include "platform/ui/ViewText.h"

namespace qalvo {

J1939ChooserView::J1939ChooserView(J1939PidData& table) : PidChooserView(table), j1939_(table) {}

J1939ChooserView::~J1939ChooserView() = default;

wxTextCtrl* J1939ChooserView::makeSourceBox(int64_t controlKey, wxSizer* sizer, wxWindow* parent)
{
    auto* box = new wxTextCtrl(parent, wxID_ANY, J1939PidData::kDefaultSourceText, wxDefaultPosition, wxDefaultSize,
                               0, wxDefaultValidator, "text");
    sizer->Add(box, 2, sizerFlags(sizer, wxALIGN_CENTER_HORIZONTAL | wxTOP | wxBOTTOM), 5);
    // The table outlives every window: the handlers may hold it.
    J1939PidData& table = j1939_;
    // The table holds the default text under this key before any edit.
    table.setSourceText(controlKey, J1939PidData::kDefaultSourceText);
    // The lambda captures the key and box by value; the box is alive whenever its own events run.
    box->Bind(wxEVT_TEXT, [&table, controlKey, box](wxCommandEvent& event) {
        table.setSourceText(controlKey, toBytes(box->GetValue()));
        event.Skip();
    });
    box->Bind(wxEVT_DESTROY, [&table, controlKey, box](wxWindowDestroyEvent& event) {
        // Only this box's own destruction drops the key.
        if (event.GetEventObject() == box)
            table.forgetSource(controlKey);
        event.Skip();
    });
    return box;
}

void J1939ChooserView::addSourceControls(int64_t controlKey, wxSizer* sizer, wxWindow* parent)
{
    // A later call replaces the weak reference with the newest box, while earlier boxes still
    // report under their own keys.
    readoutSourceBox_ = makeSourceBox(controlKey, sizer, parent);
}

void J1939ChooserView::buildChooser(wxSizer* sizer, wxButton* insertButton, wxButton* chooseButton, int chooserId,
                                    wxWindow* parent)
{
    // The base adds its combo first, so the source box sits after it in the same sizer.
    PidChooserView::buildChooser(sizer, insertButton, chooseButton, chooserId, parent);
    sourceBox_ = makeSourceBox(J1939PidData::kTableChooserKey, sizer, parent);
}

void J1939ChooserView::hideControls()
{
    PidChooserView::hideControls();
    // The readout source box is not toggled here.
    showIf(sourceBox_.get(), false);
}

void J1939ChooserView::showControls()
{
    PidChooserView::showControls();
    showIf(sourceBox_.get(), true);
}

} // namespace qalvo
