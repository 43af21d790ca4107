/*
 * Builds the CAN database chooser: view, message and signal combos plus Insert, Select All and
 * Choose buttons, all created hidden. The table computes every change as a CanDbChooserUpdate, and
 * apply copies it into the combos. Updates come both as return values (startChooser,
 * chooserChanged) and through a listener added in buildChooser. That listener is removed once,
 * either when the view combo is destroyed or when this object is, so the table never calls into a
 * dead view. selectedIndexes passes the three current selections to the table.
 */
#include "parameters/ui/CanDbChooserView.h"

#include "platform/ui/ViewText.h"

namespace qalvo {

namespace {

wxArrayString items(const std::vector<std::string>& texts)
{
    wxArrayString list;
    // The table's texts are bytes; fromBytes turns each into a wxString.
    for (const std::string& t : texts)
        list.Add(fromBytes(t));
    return list;
}

void fill(wxComboBox* combo, const std::vector<std::string>& texts)
{
    // A combo whose window is gone leaves its weak reference null, so updates are dropped.
    if (!combo)
        return;
    combo->Clear();
    if (!texts.empty()) {
        combo->Append(items(texts));
        // Selecting the first entry means a non-empty list never shows a blank selection.
        combo->SetSelection(0);
    }
}

} // namespace

CanDbChooserView::CanDbChooserView(CanDbPidData& table) : PidChooserView(table), can_(table) {}

CanDbChooserView::~CanDbChooserView()
{
    // Unbinding first stops a later destroy event of the combo from calling a member of this dying
    // object.
    if (wxComboBox* combo = viewCombo_.get())
        combo->Unbind(wxEVT_DESTROY, &CanDbChooserView::onComboDestroyed, this);
    // Without this, the table's listener would keep calling apply on a freed object.
    stopListening();
}

void CanDbChooserView::stopListening()
{
    // A zero listener_ means none is registered, so the destroy handler and the destructor can
    // both call this safely.
    if (listener_) {
        can_.removeChooserListener(listener_);
        listener_ = 0;
    }
}

void CanDbChooserView::onComboDestroyed(wxWindowDestroyEvent& event)
{
    // Skip lets other handlers of the destroy event still run.
    event.Skip();
    // Only the view combo's own destruction ends listening.
    if (event.GetEventObject() == viewCombo_.get())
        stopListening();
}

void CanDbChooserView::buildReadoutPanel(wxSizer* sizer, int insertId, int chooseId, int selectAllId, int chooserId,
                                         wxWindow* parent)
{
    const wxSize size(70, -1);
    auto* insert = new wxButton(parent, insertId, "Insert", wxDefaultPosition, size, 0, wxDefaultValidator, "button");
    auto* selectAll =
        new wxButton(parent, selectAllId, "Select All", wxDefaultPosition, size, 0, wxDefaultValidator, "button");
    auto* choose = new wxButton(parent, chooseId, "Choose", wxDefaultPosition, size, 0, wxDefaultValidator, "button");
    // Insert and Select All go to buildChooser; only Choose is stored here.
    chooseButton_ = choose;
    buildChooser(sizer, insert, selectAll, chooserId, parent);

    auto* column = new wxBoxSizer(wxVERTICAL);
    for (wxButton* b : {insert, selectAll, choose})
        column->Add(b, 0, sizerFlags(column, wxALIGN_CENTER | wxTOP | wxBOTTOM), 5);
    sizer->Add(column, 0, sizerFlags(sizer, wxALIGN_CENTER | wxTOP | wxBOTTOM), 5);
    // All buttons start hidden; showControls reveals them together with the combos.
    for (wxButton* b : {insert, selectAll, choose})
        b->Hide();
}

void CanDbChooserView::buildChooser(wxSizer* sizer, wxButton* insertButton, wxButton* selectAllButton,
                                    int chooserId, wxWindow* parent)
{
    // The view combo opens on kByMessageId. The message combo shares chooserId, so a change in
    // either reaches onChooserChanged. The signal combo uses wxID_ANY and does not.
    auto* view = new wxComboBox(parent, chooserId, CanDbPidData::kByMessageId, wxDefaultPosition, wxDefaultSize,
                                items(can_.viewChoices()), wxCB_READONLY, wxDefaultValidator, "comboBox");
    auto* message = new wxComboBox(parent, chooserId, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                   wxArrayString(), wxCB_READONLY);
    auto* signal = new wxComboBox(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                  wxArrayString(), wxCB_READONLY);
    viewCombo_ = view;
    messageCombo_ = message;
    signalCombo_ = signal;
    // The base class's combo field points at the view combo.
    comboBox_ = view;
    view->Bind(wxEVT_DESTROY, &CanDbChooserView::onComboDestroyed, this);

    // The table's initial update fills the message and signal lists before anything is shown.
    apply(can_.startChooser());

    auto* column = new wxBoxSizer(wxVERTICAL);
    for (wxComboBox* c : {view, message, signal})
        column->Add(c, 5, sizerFlags(column, wxALIGN_CENTER_VERTICAL | wxLEFT), 5);
    sizer->Add(column, 5, sizerFlags(sizer, wxEXPAND | wxTOP | wxBOTTOM), 5);
    for (wxComboBox* c : {view, message, signal})
        c->Hide();

    insertButton_ = insertButton;
    selectAllButton_ = selectAllButton;
    chooserParent_ = parent;
    // Registers only if no listener exists yet, so the table never gets a second listener for this
    // view.
    if (!listener_)
        listener_ = can_.addChooserListener([this](const CanDbChooserUpdate& u) { apply(u); });
}

void CanDbChooserView::apply(const CanDbChooserUpdate& u)
{
    wxComboBox* view = viewCombo_.get();
    // Each part of an update is guarded by its own flag, so a partial update leaves the other
    // combos untouched.
    if (u.setViewChoices && view) {
        view->Clear();
        view->Append(items(u.viewChoices));
    }
    if (u.setViewText && view) {
        // A case-sensitive search: a view text not in the list leaves the current selection in
        // place.
        const int at = view->FindString(fromBytes(u.viewText), true);
        if (at != wxNOT_FOUND)
            view->SetSelection(at);
    }
    if (u.setMessages)
        fill(messageCombo_.get(), u.messages);
    if (u.setSignals)
        fill(signalCombo_.get(), u.signals);
}

void CanDbChooserView::showAll(bool show)
{
    // Controls already destroyed come out null, and showIf skips them.
    for (wxWindow* w : {static_cast<wxWindow*>(viewCombo_.get()), static_cast<wxWindow*>(messageCombo_.get()),
                        static_cast<wxWindow*>(signalCombo_.get()), static_cast<wxWindow*>(insertButton_.get()),
                        static_cast<wxWindow*>(selectAllButton_.get()), static_cast<wxWindow*>(chooseButton_.get())})
        showIf(w, show);
}

void CanDbChooserView::hideControls()
{
    showAll(false);
}

void CanDbChooserView::showControls()
{
    showAll(true);
}

void CanDbChooserView::onChooserChanged()
{
    wxComboBox* view = viewCombo_.get();
    wxComboBox* message = messageCombo_.get();
    if (!view || !message)
        return;
    // GetSelection is -1 when no message is chosen; the table receives that as it is.
    apply(can_.chooserChanged(toBytes(view->GetValue()), message->GetSelection()));
}

std::vector<int64_t> CanDbChooserView::selectedIndexes()
{
    wxComboBox* view = viewCombo_.get();
    wxComboBox* message = messageCombo_.get();
    wxComboBox* signal = signalCombo_.get();
    if (!view || !message || !signal)
        return {};
    // Any combo left without a selection passes -1 to the table.
    return can_.selectedIndexes(toBytes(view->GetValue()), message->GetSelection(), signal->GetSelection());
}

void CanDbChooserView::chooseDatabaseFile(wxWindow*)
{
    // The dialogs interface picks the file; the table loads it and, while
    // these controls exist, refreshes them through the listener.
    can_.chooseDatabaseFile();
}

void registerCanDbChooserView()
{
    // The flag keeps repeated calls from adding duplicate factories to the list.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerChooserView([](PidData& table) -> std::unique_ptr<PidChooserView> {
        // For any other table the cast gives null, so makeChooserView moves on to the next
        // factory.
        if (auto* can = dynamic_cast<CanDbPidData*>(&table))
            return std::make_unique<CanDbChooserView>(*can);
        return nullptr;
    });
}

} // namespace qalvo
