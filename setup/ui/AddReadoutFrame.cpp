#include "setup/ui/AddReadoutFrame.h"

#include "platform/ui/ListColumns.h"

#include "parameters/OBDData.h"
#include "parameters/ui/PidChooserView.h"
#include "parameters/ui/TableChooserView.h"
#include "platform/ui/ViewText.h"
#include "platform/Dialogs.h"
#include "setup/ui/SetupArt.h"

#include <wx/icon.h>
#include <wx/sizer.h>
#include <wx/statbox.h>

namespace qalvo {

AddReadoutFrame* openAddReadoutFrame = nullptr;

// clang-format off
wxBEGIN_EVENT_TABLE(AddReadoutFrame, wxFrame)
    EVT_CLOSE(AddReadoutFrame::OnClose)
    EVT_BUTTON(AddReadoutFrame::ID_INSERT, AddReadoutFrame::OnInsert)
    EVT_BUTTON(AddReadoutFrame::ID_SEARCH, AddReadoutFrame::OnSearch)
    EVT_COMBOBOX(AddReadoutFrame::ID_YEAR, AddReadoutFrame::OnFilterChanged)
    EVT_COMBOBOX(AddReadoutFrame::ID_MODEL, AddReadoutFrame::OnFilterChanged)
    EVT_CHECKBOX(AddReadoutFrame::ID_FILTER_ALL, AddReadoutFrame::OnFilterChanged)
    EVT_LIST_COL_CLICK(AddReadoutFrame::ID_LIST, AddReadoutFrame::OnColumnClick)
wxEND_EVENT_TABLE()
// clang-format on

namespace {

// wxListCtrl::SortItems hands the item data of two items to a plain function.
int wxCALLBACK compareItems(wxIntPtr a, wxIntPtr b, wxIntPtr chooser)
{
    return reinterpret_cast<const ReadoutChooser*>(chooser)->compareRows(size_t(a), size_t(b));
}

wxComboBox* makeFilterCombo(wxWindow* parent, int id, const char* title, const std::vector<std::string>& choices)
{
    wxArrayString items;
    items.Add(title);
    items.Add(wxString());
    for (const std::string& c : choices)
        items.Add(fromBytes(c));
    auto* combo = new wxComboBox(parent, id, "ALL", wxDefaultPosition, wxDefaultSize, items, wxCB_READONLY,
                                 wxDefaultValidator, "comboBox");
    combo->SetStringSelection("ALL");
    return combo;
}

// Device codes are nine characters, wider in some fonts than the column's
// first width: the column fits them as soon as they are listed.
void fitPidColumn(wxListCtrl* list, const ReadoutChooser& c)
{
    FitListColumn(list, (c.yearsVary() ? 1 : 0) + (c.modelsVary() ? 1 : 0));
}

} // namespace

AddReadoutFrame::AddReadoutFrame(wxListCtrl* setupDeviceList, wxListCtrl* setupNameList, wxListCtrl* setupCodeList,
                                 const wxString& title, const wxPoint& pos, const wxSize& size, long style)
    : wxFrame(nullptr, wxID_ANY, title, pos, size, style, "frame"),
      chooser(std::make_unique<ReadoutChooser>(*obdData)),
      setupLists(setupDeviceList, setupNameList, setupCodeList)
{
    const ReadoutChooser& c = *chooser;
    auto* main = new wxBoxSizer(wxVERTICAL);

    auto* top = new wxBoxSizer(wxHORIZONTAL);
    main->Add(top, 1, wxEXPAND);
    auto* filters = new wxStaticBoxSizer(wxHORIZONTAL, this, "Filters");
    top->Add(filters, 1, wxEXPAND | wxALL, 5);
    if (c.yearsVary()) {
        yearCombo = makeFilterCombo(this, ID_YEAR, "Year", c.yearChoices());
        filters->Add(yearCombo, 4, wxALL, 5);
    }
    if (c.modelsVary()) {
        modelCombo = makeFilterCombo(this, ID_MODEL, "Model", c.modelChoices());
        filters->Add(modelCombo, 8, wxALL, 5);
    }
    auto* search = new wxStaticBoxSizer(wxHORIZONTAL, this, "Search Description");
    top->Add(search, 1, wxEXPAND | wxALL, 5);
    searchText = new wxTextCtrl(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                                "text");
    search->Add(searchText, 5, wxALL, 5);
    search->Add(new wxButton(this, ID_SEARCH, "Search", wxDefaultPosition, wxSize(90, -1), 0, wxDefaultValidator,
                             "button"),
                0, wxALL, 5);

    readoutList = new wxListCtrl(this, ID_LIST, wxDefaultPosition, wxDefaultSize, wxLC_REPORT | wxLC_HRULES,
                                 wxDefaultValidator, "listCtrl");
    if (c.yearsVary())
        readoutList->AppendColumn("Year", wxLIST_FORMAT_LEFT, 80);
    if (c.modelsVary())
        readoutList->AppendColumn("Model", wxLIST_FORMAT_LEFT, 200);
    readoutList->AppendColumn("Pid", wxLIST_FORMAT_LEFT, 80);
    if (c.shortNamesVary())
        readoutList->AppendColumn("Pid Name", wxLIST_FORMAT_LEFT, 100);
    readoutList->AppendColumn("Description", wxLIST_FORMAT_LEFT, c.yearsVary() ? 520 : 600);
    main->Add(readoutList, 8, wxEXPAND | wxALL, 5);

    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    main->Add(bottom, 0, wxEXPAND);
    auto* bottomLeft = new wxBoxSizer(wxHORIZONTAL);
    bottom->Add(bottomLeft, 1, wxEXPAND);
    if (c.yearsVary() || c.modelsVary()) {
        allFilterBox = new wxCheckBox(this, ID_FILTER_ALL, "Filter out commands with ALL:", wxDefaultPosition,
                                      wxDefaultSize, 0, wxDefaultValidator, "check");
        allFilterBox->SetValue(true);
        bottomLeft->Add(allFilterBox, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    }
    bottom->Add(new wxButton(this, ID_INSERT, "Insert", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                             "button"),
                0, wxALL, 5);

    for (size_t i = 0; i < c.rows().size(); ++i)
        addRow(i);
    fitPidColumn(readoutList, c);

    // The J1939 table adds its source-address box for this window.
    registerTableChooserViews();
    sourceView = makeChooserView(*obdData->entryAt(size_t(c.tableEntry())).table);
    sourceView->addSourceControls(c.controlKey(), bottomLeft, this);

    SetSizer(main);
    Layout();
    if (normalIcon && normalIcon->IsOk())
        SetIcon(*normalIcon);
    Centre(wxBOTH);
}

AddReadoutFrame::~AddReadoutFrame()
{
    if (openAddReadoutFrame == this)
        openAddReadoutFrame = nullptr;
}

void AddReadoutFrame::addRow(size_t position)
{
    const ReadoutRow& r = chooser->rows()[position];
    long item = readoutList->GetItemCount();
    int column = 0;
    auto set = [&](const std::string& text) {
        if (column == 0)
            item = readoutList->InsertItem(item, fromBytes(text));
        else
            readoutList->SetItem(item, column, fromBytes(text));
        ++column;
    };
    if (chooser->yearsVary())
        set(ReadoutChooser::yearText(r.year));
    if (chooser->modelsVary())
        set(r.model);
    set(r.deviceCode);
    if (chooser->shortNamesVary())
        set(r.shortName);
    set(r.description);
    readoutList->SetItemData(item, long(position));
}

void AddReadoutFrame::refillList()
{
    readoutList->DeleteAllItems();
    ReadoutFilter filter;
    filter.searchPattern = searchPattern;
    for (wxComboBox* combo : {yearCombo, modelCombo})
        if (combo && combo->GetSelection() < 2)
            combo->SetStringSelection("ALL");
    if (yearCombo)
        filter.year = toBytes(yearCombo->GetValue());
    if (modelCombo)
        filter.model = toBytes(modelCombo->GetValue());
    filter.filterAll = allFilterBox && allFilterBox->GetValue();
    for (size_t position : chooser->filtered(filter))
        addRow(position);
    fitPidColumn(readoutList, *chooser);
}

void AddReadoutFrame::OnClose(wxCloseEvent&)
{
    Destroy();
    if (openAddReadoutFrame == this)
        openAddReadoutFrame = nullptr;
}

void AddReadoutFrame::OnInsert(wxCommandEvent&)
{
    std::vector<size_t> chosen;
    for (long item = readoutList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); item != -1;
         item = readoutList->GetNextItem(item, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        chosen.push_back(size_t(readoutList->GetItemData(item)));
    if (chosen.empty()) {
        dialogs().Message("Please Select an item", "Message");
        return;
    }
    // The device-setup window closed: there is nothing to insert into.
    if (!setupLists.alive())
        return;
    long selected = setupLists.firstSelected();
    long position = selected >= 0 ? selected : setupLists.deviceList()->GetItemCount();
    chooser->insert(chosen, position, setupLists);
}

void AddReadoutFrame::OnSearch(wxCommandEvent&)
{
    searchPattern = "*" + toBytes(searchText->GetValue()) + "*";
    refillList();
}

void AddReadoutFrame::OnFilterChanged(wxCommandEvent&)
{
    refillList();
}

void AddReadoutFrame::OnColumnClick(wxListEvent& event)
{
    chooser->clickColumn(event.GetColumn());
    readoutList->SortItems(compareItems, reinterpret_cast<wxIntPtr>(chooser.get()));
}

} // namespace qalvo
