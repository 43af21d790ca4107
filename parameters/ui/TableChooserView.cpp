#include "parameters/ui/TableChooserView.h"

#include "parameters/J1939PidData.h"
#include "parameters/RawObdData.h"
#include "parameters/ValuePidData.h"
#include "parameters/ui/CanDbChooserView.h"
#include "parameters/ui/J1939ChooserView.h"
#include "parameters/ui/RawObdChooserView.h"
#include "parameters/ui/ValueChooserView.h"
#include "platform/ui/ViewText.h"

namespace qalvo {

void registerTableChooserViews()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerCanDbChooserView();
    registerChooserView([](PidData& t) -> std::unique_ptr<PidChooserView> {
        if (auto* v = dynamic_cast<ValuePidData*>(&t))
            return std::make_unique<ValueChooserView>(*v);
        if (auto* r = dynamic_cast<rawObdData*>(&t))
            return std::make_unique<RawObdChooserView>(*r);
        if (auto* j = dynamic_cast<J1939PidData*>(&t))
            return std::make_unique<J1939ChooserView>(*j);
        return nullptr;
    });
}

std::unique_ptr<PidChooserView> addSourceControls(OBDData& obd, int64_t controlKey, wxSizer* sizer,
                                                  wxWindow* parent)
{
    registerTableChooserViews();
    auto view = makeChooserView(obd.currentTableData());
    view->addSourceControls(controlKey, sizer, parent);
    return view;
}

TableChooserView::TableChooserView(OBDData& obd) : obd_(obd)
{
    registerTableChooserViews();
}

TableChooserView::~TableChooserView() = default;

void TableChooserView::buildTableChooser(const std::string& typeName, wxSizer* sizer, int insertId, int chooseId,
                                         int selectAllId, int viewId, wxWindow* parent)
{
    int entry = obd_.findListedEntry(typeName);
    if (entry >= 0) {
        auto view = makeChooserView(*obd_.entryAt(size_t(entry)).table);
        view->buildReadoutPanel(sizer, insertId, chooseId, selectAllId, viewId, parent);
        views_[entry] = std::move(view);
        return;
    }
    if (typeName != OBDData::kManufacturerChoice)
        return;
    wxArrayString labels;
    for (const auto& l : obd_.manufacturerLabels())
        labels.Add(fromBytes(l));
    auto* combo = new wxComboBox(parent, wxID_ANY, labels.IsEmpty() ? wxString() : labels[0], wxDefaultPosition,
                                 wxDefaultSize, labels, wxCB_READONLY, wxDefaultValidator, "comboBox");
    if (!labels.IsEmpty())
        combo->SetSelection(0);
    manufacturerCombo_ = combo;
    auto flags = [sizer](int f) {
        if (auto* box = dynamic_cast<wxBoxSizer*>(sizer)) {
            if (f & wxEXPAND)
                return f & ~(wxALIGN_CENTER_HORIZONTAL | wxALIGN_RIGHT);
            if (box->GetOrientation() == wxHORIZONTAL)
                return f & ~(wxALIGN_CENTER_HORIZONTAL | wxALIGN_RIGHT);
        }
        return f;
    };
    sizer->Add(combo, 5, flags(wxEXPAND | wxALIGN_CENTER_HORIZONTAL | wxTOP | wxBOTTOM), 5);
    // The window handles "Select PIDs" as its "Choose Readouts" button.
    auto* button = new wxButton(parent, chooseId, "Select PIDs", wxDefaultPosition, wxSize(120, -1), 0,
                                wxDefaultValidator, "button");
    selectPidsButton_ = button;
    sizer->Add(button, 0, flags(wxALIGN_RIGHT | wxTOP | wxBOTTOM), 5);
}

void TableChooserView::hideAllChoosers()
{
    for (auto& [entry, view] : views_)
        view->hideControls();
    if (wxComboBox* combo = manufacturerCombo_.get())
        combo->Hide();
    if (wxButton* button = selectPidsButton_.get())
        button->Hide();
}

void TableChooserView::showChooser(const std::string& typeName)
{
    chosenEntry_ = -1;
    int entry = obd_.findListedEntry(typeName);
    if (entry >= 0) {
        chosenEntry_ = entry;
        if (auto it = views_.find(entry); it != views_.end())
            it->second->showControls();
        return;
    }
    if (typeName == OBDData::kManufacturerChoice) {
        if (wxComboBox* combo = manufacturerCombo_.get())
            combo->Show();
        if (wxButton* button = selectPidsButton_.get())
            button->Show();
    }
}

PidChooserView* TableChooserView::viewFor(const std::string& typeName) const
{
    auto it = views_.find(obd_.findListedEntry(typeName));
    return it == views_.end() ? nullptr : it->second.get();
}

void TableChooserView::onChooserChanged(const std::string& typeName)
{
    if (PidChooserView* view = viewFor(typeName))
        view->onChooserChanged();
}

bool TableChooserView::insertAllParameters(const std::string& typeName, long position, ParameterLists& lists)
{
    return obd_.insertAllParameters(typeName, position, lists);
}

bool TableChooserView::insertSelectedParameters(const std::string& typeName, long position, ParameterLists& lists)
{
    int entry = obd_.findListedEntry(typeName);
    PidChooserView* view = viewFor(typeName);
    if (entry < 0 || !view)
        return false;
    std::vector<int64_t> indexes = view->selectedIndexes();
    if (indexes.empty())
        return false;
    return obd_.insertParameters(entry, indexes, position, lists);
}

bool TableChooserView::selectChosenTable()
{
    if (chosenEntry_ == -1) {
        wxComboBox* combo = manufacturerCombo_.get();
        if (!combo)
            return false;
        return obd_.selectManufacturer(toBytes(combo->GetValue()));
    }
    return obd_.selectListedTable(chosenEntry_);
}

} // namespace qalvo
