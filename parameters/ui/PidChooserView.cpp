/*
 * Base chooser view: a read-only combo of the table's chooser entries with Insert and Choose
 * buttons, plus five test check boxes when the table uses them. Subclasses register factories.
 * makeChooserView asks the newest first and falls back to this class. currentChoice gathers the
 * combo's entry index and text and the box states for the table's selectedIndexes. Controls are
 * held by weak references and skipped once gone.
 */
#include "parameters/ui/PidChooserView.h"

#include "platform/ui/ViewText.h"

namespace qalvo {

namespace {

std::vector<ChooserViewFactory>& factories()
{
    // A function-local static exists by the first registration, whatever the order of static
    // initialisation.
    static std::vector<ChooserViewFactory> list;
    return list;
}

} // namespace

int PidChooserView::sizerFlags(wxSizer* sizer, int flags)
{
    // Alignment along a box sizer's own direction, or beside wxEXPAND, has no
    // effect and trips the toolkit's checks: keep only what applies.
    if (flags & wxEXPAND)
        return flags & ~(wxALIGN_CENTER_HORIZONTAL | wxALIGN_RIGHT | wxALIGN_CENTER_VERTICAL | wxALIGN_BOTTOM);
    if (auto* box = dynamic_cast<wxBoxSizer*>(sizer)) {
        // In a horizontal row, wxALIGN_RIGHT | wxLEFT | wxRIGHT becomes wxLEFT | wxRIGHT.
        if (box->GetOrientation() == wxHORIZONTAL)
            return flags & ~(wxALIGN_CENTER_HORIZONTAL | wxALIGN_RIGHT);
        return flags & ~(wxALIGN_CENTER_VERTICAL | wxALIGN_BOTTOM);
    }
    // Sizers other than box sizers keep every flag.
    return flags;
}

void registerChooserView(ChooserViewFactory factory)
{
    factories().push_back(std::move(factory));
}

std::unique_ptr<PidChooserView> makeChooserView(PidData& table)
{
    const auto& list = factories();
    // Reverse order lets a later registration override an earlier one; the first non-null view
    // wins.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (auto view = (*it)(table))
            return view;
    return std::make_unique<PidChooserView>(table);
}

PidChooserView::PidChooserView(PidData& table) : table_(table) {}

PidChooserView::~PidChooserView() = default;

void PidChooserView::addSourceControls(int64_t, wxSizer*, wxWindow*) {}

void PidChooserView::buildChooser(wxSizer* sizer, wxButton* insertButton, wxButton* chooseButton, int,
                                  wxWindow* parent)
{
    const std::vector<ChooserEntry> entries = table_.chooserEntries();
    wxArrayString items;
    // itemIndexes_ runs parallel to the combo items, so selection n maps to entry n's record
    // index.
    itemIndexes_.clear();
    for (const ChooserEntry& e : entries) {
        items.Add(fromBytes(e.text));
        itemIndexes_.push_back(e.index);
    }
    auto* combo = new wxComboBox(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, items,
                                 wxCB_READONLY, wxDefaultValidator, "comboBox");
    // Selecting the first entry gives currentChoice a selection without user action.
    if (!items.IsEmpty())
        combo->SetSelection(0);
    comboBox_ = combo;
    sizer->Add(combo, 5, sizerFlags(sizer, wxEXPAND | wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT), 5);
    insertButton_ = insertButton;
    // For test-box tables chooseButton_ stays null, so setControlsShown never shows the Choose
    // button created by buildReadoutPanel.
    chooseButton_ = table_.usesTestBoxes() ? nullptr : chooseButton;
}

void PidChooserView::buildReadoutPanel(wxSizer* sizer, int insertId, int chooseId, int, int chooserId,
                                       wxWindow* parent)
{
    auto* insert = new wxButton(parent, insertId, "Insert", wxDefaultPosition, wxSize(70, -1), 0,
                                wxDefaultValidator, "button");
    auto* choose = new wxButton(parent, chooseId, "Choose Readouts", wxDefaultPosition, wxSize(120, -1), 0,
                                wxDefaultValidator, "button");
    const int buttonFlags = wxALIGN_RIGHT | wxLEFT | wxRIGHT;
    if (table_.usesTestBoxes()) {
        // Test-box layout: row 0 holds the combo and buttons, row 1 two boxes, row 2 three boxes.
        auto* column = new wxBoxSizer(wxVERTICAL);
        sizer->Add(column, 3, sizerFlags(sizer, wxALIGN_CENTER_VERTICAL | wxALIGN_CENTER_HORIZONTAL), 0);
        wxBoxSizer* rows[3] = {new wxBoxSizer(wxHORIZONTAL), new wxBoxSizer(wxHORIZONTAL),
                               new wxBoxSizer(wxHORIZONTAL)};
        for (int i = 0; i < 3; ++i)
            column->Add(rows[i], 1, sizerFlags(column, wxALIGN_CENTER_HORIZONTAL | wxBOTTOM), 5);
        // buildChooser adds the combo to row 0 first, so it sits left of the buttons.
        buildChooser(rows[0], insert, choose, chooserId, parent);
        rows[0]->Add(insert, 0, sizerFlags(rows[0], buttonFlags), 5);
        rows[0]->Add(choose, 0, sizerFlags(rows[0], buttonFlags), 5);
        auto makeBox = [&](wxBoxSizer* row, const char* label) {
            auto* box = new wxCheckBox(parent, wxID_ANY, label, wxDefaultPosition, wxDefaultSize, 0,
                                       wxDefaultValidator, "check");
            // Boxes start unchecked and hidden until showControls.
            box->SetValue(false);
            box->Hide();
            row->Add(box, 0, sizerFlags(row, buttonFlags), 5);
            return box;
        };
        componentIdBox_ = makeBox(rows[1], "Component ID");
        testPassedBox_ = makeBox(rows[1], "Test Passed");
        testTypeBox_ = makeBox(rows[2], "Test Type");
        resultValueBox_ = makeBox(rows[2], "Result Value");
        testLimitBox_ = makeBox(rows[2], "Test Limit");
    } else {
        buildChooser(sizer, insert, choose, chooserId, parent);
        sizer->Add(insert, 0, sizerFlags(sizer, buttonFlags), 5);
        sizer->Add(choose, 0, sizerFlags(sizer, buttonFlags), 5);
    }
    // Everything starts hidden; showControls reveals it.
    insert->Hide();
    choose->Hide();
    if (comboBox_)
        comboBox_->Hide();
}

void PidChooserView::showIf(wxWindow* w, bool show)
{
    if (w)
        w->Show(show);
}

void PidChooserView::setControlsShown(bool show)
{
    showIf(comboBox_.get(), show);
    showIf(insertButton_.get(), show);
    showIf(chooseButton_.get(), show);
    for (wxCheckBox* box : {componentIdBox_.get(), testPassedBox_.get(), testTypeBox_.get(), resultValueBox_.get(),
                            testLimitBox_.get()})
        showIf(box, show);
}

void PidChooserView::hideControls()
{
    setControlsShown(false);
}

void PidChooserView::showControls()
{
    setControlsShown(true);
}

void PidChooserView::onChooserChanged()
{
    table_.onChooserChanged();
}

ChooserChoice PidChooserView::currentChoice() const
{
    ChooserChoice choice;
    if (wxComboBox* combo = comboBox_.get()) {
        int sel = combo->GetSelection();
        // GetSelection is -1 when nothing is chosen; the bounds check leaves choice.index unset
        // then.
        if (sel >= 0 && static_cast<size_t>(sel) < itemIndexes_.size())
            choice.index = itemIndexes_[static_cast<size_t>(sel)];
        // The buffer may point into the string, so the string must outlive it.
        const wxString value = combo->GetValue();
        const wxScopedCharBuffer text = value.To8BitData();
        choice.text.assign(text.data(), text.length());
    }
    // A box that was never made or is already gone counts as unchecked.
    auto checked = [](wxCheckBox* box) { return box && box->GetValue(); };
    choice.boxes.componentId = checked(componentIdBox_.get());
    choice.boxes.testPassed = checked(testPassedBox_.get());
    choice.boxes.testType = checked(testTypeBox_.get());
    choice.boxes.resultValue = checked(resultValueBox_.get());
    choice.boxes.testLimit = checked(testLimitBox_.get());
    return choice;
}

std::vector<int64_t> PidChooserView::selectedIndexes()
{
    return table_.selectedIndexes(currentChoice());
}

// Does nothing; the CAN database view overrides it to load a file.
void PidChooserView::chooseDatabaseFile(wxWindow*) {}

} // namespace qalvo
