#include "conversion/ui/SelectCanFrame.h"

#include "parameters/OBDData.h"
#include "platform/ui/ViewText.h"
#include "platform/Dialogs.h"
#include "platform/ui/AppIcons.h"

#include <algorithm>
#include <stdexcept>

#include <wx/button.h>
#include <wx/icon.h>
#include <wx/sizer.h>

namespace qalvo {

const char* const SelectCanFrame::kTitle = "Select Can Messages to Process";

wxBEGIN_EVENT_TABLE(SelectCanFrame, wxDialog)
    EVT_BUTTON(SelectCanFrame::ID_CAN1_DBC, SelectCanFrame::OnSelectCan1Dbc)
    EVT_BUTTON(SelectCanFrame::ID_CAN2_DBC, SelectCanFrame::OnSelectCan2Dbc)
    EVT_BUTTON(SelectCanFrame::ID_CAN3_DBC, SelectCanFrame::OnSelectCan3Dbc)
    EVT_BUTTON(SelectCanFrame::ID_USE_J1939, SelectCanFrame::OnUseJ1939)
    EVT_BUTTON(SelectCanFrame::ID_OK, SelectCanFrame::OnOk)
    EVT_LISTBOX(SelectCanFrame::ID_IDENTIFIERS, SelectCanFrame::OnIdListSelect)
    EVT_LISTBOX(SelectCanFrame::ID_MESSAGES, SelectCanFrame::OnMessageListSelect)
    EVT_BUTTON(SelectCanFrame::ID_SELECT_ALL_MESSAGES, SelectCanFrame::OnSelectAllMessages)
    EVT_BUTTON(SelectCanFrame::ID_UNSELECT_ALL_MESSAGES, SelectCanFrame::OnUnselectAllMessages)
    EVT_BUTTON(SelectCanFrame::ID_SELECT_ALL_IDS, SelectCanFrame::OnSelectAllIds)
    EVT_BUTTON(SelectCanFrame::ID_UNSELECT_ALL_IDS, SelectCanFrame::OnUnselectAllIds)
wxEND_EVENT_TABLE()

namespace {

OBDData& registry()
{
    if (!obdData)
        throw std::logic_error("the CAN message chooser needs the parameter registry");
    return *obdData;
}

} // namespace

SeenIdentifiers SelectCanFrame::seenOf(const std::vector<uint64_t>& counts, const std::vector<uint64_t>& identifiers,
                                       const std::vector<uint8_t>& types)
{
    SeenIdentifiers seen;
    const size_t n = std::min({counts.size(), identifiers.size(), types.size()});
    seen.types.assign(types.begin(), types.begin() + long(n));
    seen.identifiers.assign(identifiers.begin(), identifiers.begin() + long(n));
    seen.counts.assign(counts.begin(), counts.begin() + long(n));
    return seen;
}

SelectCanFrame::SelectCanFrame(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                               const wxSize& size, long style, const std::vector<uint64_t>& counts,
                               const std::vector<uint64_t>& identifiers, const std::vector<uint8_t>& types)
    : wxDialog(parent, id, title, pos, size, style), choice(registry(), seenOf(counts, identifiers, types))
{
    wxArrayString lines;
    for (const std::string& line : choice.identifierLines())
        lines.Add(fromBytes(line));
    identifierList = new wxListBox(this, ID_IDENTIFIERS, wxDefaultPosition, wxDefaultSize, lines, wxLB_EXTENDED,
                                   wxDefaultValidator, "Select CAN Packets");
    messageList = new wxListBox(this, ID_MESSAGES, wxDefaultPosition, wxDefaultSize, wxArrayString(), wxLB_EXTENDED,
                                wxDefaultValidator, "Select Messages to Process");

    auto* lists = new wxBoxSizer(wxHORIZONTAL);
    lists->Add(identifierList, 1, wxEXPAND | wxALL, 5);
    lists->Add(messageList, 1, wxEXPAND | wxALL, 5);

    auto* selection = new wxBoxSizer(wxHORIZONTAL);
    selection->Add(new wxButton(this, ID_SELECT_ALL_IDS, "SELECT ALL"), 1, wxALL, 2);
    selection->Add(new wxButton(this, ID_UNSELECT_ALL_IDS, "UNSELECT ALL"), 1, wxALL, 2);
    selection->Add(new wxButton(this, ID_SELECT_ALL_MESSAGES, "SELECT ALL"), 1, wxALL, 2);
    selection->Add(new wxButton(this, ID_UNSELECT_ALL_MESSAGES, "UNSELECT ALL"), 1, wxALL, 2);

    // A database button only for a bus that the file has frames on.
    auto* databases = new wxBoxSizer(wxHORIZONTAL);
    if (choice.hasBus(1))
        databases->Add(new wxButton(this, ID_CAN1_DBC, "Select CAN1 DBC File"), 0, wxALL, 2);
    if (choice.hasBus(2))
        databases->Add(new wxButton(this, ID_CAN2_DBC, "Select CAN2 DBC File"), 0, wxALL, 2);
    if (choice.hasBus(3))
        databases->Add(new wxButton(this, ID_CAN3_DBC, "Select CAN3 DBC File"), 0, wxALL, 2);

    auto* bottom = new wxBoxSizer(wxHORIZONTAL);
    ignoreRawCheck = new wxCheckBox(this, wxID_ANY, "Ignore Raw Can");
    bottom->Add(ignoreRawCheck, 0, wxALIGN_CENTER_VERTICAL | wxALL, 5);
    bottom->Add(new wxButton(this, ID_USE_J1939, "Use J1939"), 0, wxALL, 5);
    bottom->Add(new wxButton(this, ID_OK, "OK"), 0, wxALL, 5);

    auto* main = new wxBoxSizer(wxVERTICAL);
    main->Add(lists, 1, wxEXPAND);
    main->Add(selection, 0, wxEXPAND);
    main->Add(databases, 0, wxALIGN_CENTER_HORIZONTAL);
    main->Add(bottom, 0, wxALIGN_CENTER_HORIZONTAL);
    SetSizer(main);
    // Never narrower than the buttons need: at the asked width the fourth
    // selection button was cut off.
    const wxSize least = main->GetMinSize(), asked = GetClientSize();
    SetMinClientSize(least);
    SetClientSize(wxSize(std::max(least.x, asked.x), std::max(least.y, asked.y)));
    Layout();
    if (normalIcon && normalIcon->IsOk())
        SetIcon(*normalIcon);
    Centre(wxBOTH);
}

SelectCanFrame::~SelectCanFrame() = default;

std::vector<size_t> SelectCanFrame::selectedIds() const
{
    wxArrayInt rows;
    identifierList->GetSelections(rows);
    std::vector<size_t> ids;
    for (int r : rows)
        ids.push_back(size_t(r));
    return ids;
}

void SelectCanFrame::listMessages()
{
    const std::vector<CanFrameChoice::MessageRow> rows = choice.listMessages(selectedIds());
    messageList->Clear();
    for (size_t i = 0; i < rows.size(); ++i) {
        messageList->Append(fromBytes(rows[i].name));
        if (rows[i].selected)
            messageList->SetSelection(int(i));
    }
}

void SelectCanFrame::takeMessageSelection()
{
    wxArrayInt rows;
    messageList->GetSelections(rows);
    std::vector<size_t> chosen;
    for (int r : rows)
        chosen.push_back(size_t(r));
    choice.takeMessageSelection(chosen);
}

void SelectCanFrame::resetChoice()
{
    choice.reset();
    listMessages();
}

void SelectCanFrame::selectAll(wxListBox* list, bool select)
{
    for (unsigned i = 0; i < list->GetCount(); ++i) {
        if (select)
            list->SetSelection(int(i));
        else
            list->Deselect(int(i));
    }
}

void SelectCanFrame::writeBack(ColumnTable& columns) const
{
    choice.writeBack(selectedIds(), ignoreRawCheck->GetValue(), columns);
}

void SelectCanFrame::OnIdListSelect(wxCommandEvent&)
{
    listMessages();
}

void SelectCanFrame::OnMessageListSelect(wxCommandEvent&)
{
    takeMessageSelection();
}

void SelectCanFrame::OnSelectAllIds(wxCommandEvent&)
{
    selectAll(identifierList, true);
    listMessages();
}

void SelectCanFrame::OnUnselectAllIds(wxCommandEvent&)
{
    selectAll(identifierList, false);
    listMessages();
}

void SelectCanFrame::OnSelectAllMessages(wxCommandEvent&)
{
    selectAll(messageList, true);
    takeMessageSelection();
}

void SelectCanFrame::OnUnselectAllMessages(wxCommandEvent&)
{
    selectAll(messageList, false);
    takeMessageSelection();
}

void SelectCanFrame::OnSelectCan1Dbc(wxCommandEvent&)
{
    registry().chooseCan1Database();
    resetChoice();
}

void SelectCanFrame::OnSelectCan2Dbc(wxCommandEvent&)
{
    registry().chooseCan2Database();
    resetChoice();
}

void SelectCanFrame::OnSelectCan3Dbc(wxCommandEvent&)
{
    dialogs().Message("Can3 Not implemented", "Message");
}

void SelectCanFrame::OnUseJ1939(wxCommandEvent&)
{
    choice.toggleJ1939();
    resetChoice();
}

void SelectCanFrame::OnOk(wxCommandEvent&)
{
    wxArrayInt rows;
    const int code = [&] {
        switch (choice.ok(messageList->GetSelections(rows) > 0)) {
        case CanFrameChoice::OkResult::Accept: return int(wxID_OK);
        case CanFrameChoice::OkResult::Close: return int(wxID_CANCEL);
        default: return int(wxID_NONE);
        }
    }();
    if (code == wxID_NONE)
        return;
    // Shown modally it ends the modal loop; otherwise it only keeps the result.
    if (IsModal())
        EndModal(code);
    else
        SetReturnCode(code);
}

} // namespace qalvo
