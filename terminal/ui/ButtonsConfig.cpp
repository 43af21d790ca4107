#include "terminal/ui/ButtonsConfig.h"
#include "platform/ui/ViewText.h"
#include "terminal/ui/HideOnClose.h"

#include "terminal/ui/CommandTreeCtrl.h"

#include <wx/button.h>
#include <wx/grid.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

namespace qalvo {

namespace {

enum { ID_OK = wxID_HIGHEST + 1, ID_APPLY, ID_CANCEL, ID_UNDO, ID_TREE, ID_ADD, ID_DELETE };


} // namespace

wxBEGIN_EVENT_TABLE(TButtonsConfig, wxDialog)
    EVT_BUTTON(ID_OK, TButtonsConfig::OkBtnClick)
    EVT_BUTTON(ID_APPLY, TButtonsConfig::ApplyBtnClick)
    EVT_BUTTON(ID_CANCEL, TButtonsConfig::CancelBtnClick)
    EVT_BUTTON(ID_UNDO, TButtonsConfig::UndoBtnClick)
    EVT_MENU(ID_ADD, TButtonsConfig::popAdd1Click)
    EVT_MENU(ID_DELETE, TButtonsConfig::popDeleteClick)
    EVT_TREE_SEL_CHANGED(ID_TREE, TButtonsConfig::CmdTreeChange)
    EVT_TREE_ITEM_MENU(ID_TREE, TButtonsConfig::CmdTreeMenu)
    EVT_TREE_BEGIN_DRAG(ID_TREE, TButtonsConfig::CmdTreeStartDrag)
    EVT_TREE_END_DRAG(ID_TREE, TButtonsConfig::CmdTreeDragDrop)
    EVT_CLOSE(TButtonsConfig::FormClose)
wxEND_EVENT_TABLE()

TButtonsConfig::TButtonsConfig(wxWindow* parent, TerminalConfiguration& main)
    : wxDialog(parent, wxID_ANY, "Buttons Config", wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      Model(main)
{
    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(this, wxID_ANY, "Request Bootloader:"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    RequestBootloaderEdit = new wxTextCtrl(this, wxID_ANY);
    row->Add(RequestBootloaderEdit, 1);
    top->Add(row, 0, wxEXPAND | wxALL, 5);

    PageControl1 = new wxNotebook(this, wxID_ANY);
    auto* buttonsPage = new wxPanel(PageControl1);
    ButtonGrid = new wxGrid(buttonsPage, wxID_ANY);
    ButtonGrid->CreateGrid(kFunctionButtons, 3);
    ButtonGrid->SetDefaultRowSize(20);
    ButtonGrid->SetColLabelValue(0, "Name");
    ButtonGrid->SetColLabelValue(1, "Hint");
    ButtonGrid->SetColLabelValue(2, "String");
    ButtonGrid->SetColSize(0, 75);
    ButtonGrid->SetColSize(1, 150);
    ButtonGrid->SetColSize(2, 300);
    for (int r = 0; r < kFunctionButtons; ++r)
        ButtonGrid->SetRowLabelValue(r, wxString::Format("Button%d", r + 1));
    ButtonGrid->SetTabBehaviour(wxGrid::Tab_Wrap);
    auto* bs = new wxBoxSizer(wxVERTICAL);
    bs->Add(ButtonGrid, 1, wxEXPAND);
    buttonsPage->SetSizer(bs);
    PageControl1->AddPage(buttonsPage, "Buttons1");

    auto* menuPage = new wxPanel(PageControl1);
    CmdTree = new wxTreeCtrl(menuPage, ID_TREE, wxDefaultPosition, wxSize(-1, 220),
                             wxTR_DEFAULT_STYLE | wxTR_HIDE_ROOT | wxTR_SINGLE);
    CmdTree->SetIndent(15);
    ItemNameEdit = new wxTextCtrl(menuPage, wxID_ANY);
    ItemNameEdit->SetEditable(false);
    ItemStringEdit = new wxTextCtrl(menuPage, wxID_ANY);
    FullStringEdit = new wxTextCtrl(menuPage, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxTE_READONLY);
    FullStringEdit->SetBackgroundColour(*wxYELLOW);
    auto* ms = new wxBoxSizer(wxVERTICAL);
    ms->Add(CmdTree, 1, wxEXPAND | wxALL, 5);
    auto* grid = new wxFlexGridSizer(2, 5, 5);
    grid->AddGrowableCol(1);
    grid->Add(new wxStaticText(menuPage, wxID_ANY, "Item Name:"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(ItemNameEdit, 1, wxEXPAND);
    grid->Add(new wxStaticText(menuPage, wxID_ANY, "Item String:"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(ItemStringEdit, 1, wxEXPAND);
    grid->Add(new wxStaticText(menuPage, wxID_ANY, "Full String:"), 0, wxALIGN_CENTER_VERTICAL);
    grid->Add(FullStringEdit, 1, wxEXPAND);
    ms->Add(grid, 0, wxEXPAND | wxALL, 5);
    ms->Add(new wxStaticText(menuPage, wxID_ANY, "Hold Ctrl for Alternative Drag/Drop Mode"), 0, wxALL, 5);
    menuPage->SetSizer(ms);
    PageControl1->AddPage(menuPage, "Menu1");
    top->Add(PageControl1, 1, wxEXPAND | wxLEFT | wxRIGHT, 5);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, ID_OK, "Ok"), 0, wxALL, 3);
    buttons->Add(new wxButton(this, ID_APPLY, "Apply"), 0, wxALL, 3);
    buttons->Add(new wxButton(this, ID_CANCEL, "Cancel"), 0, wxALL, 3);
    buttons->Add(new wxButton(this, ID_UNDO, "Undo"), 0, wxALL, 3);
    top->Add(buttons, 0, wxALIGN_RIGHT | wxALL, 5);
    SetSizer(top);
    SetClientSize(625, 482);

    ItemNameEdit->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
        Model.ItemNameEditChange(toBytes(ItemNameEdit->GetValue()));
        e.Skip();
    });
    ItemStringEdit->Bind(wxEVT_TEXT, [this](wxCommandEvent& e) {
        Model.ItemStringEditChange(toBytes(ItemStringEdit->GetValue()));
        e.Skip();
    });
    ItemNameEdit->Bind(wxEVT_KILL_FOCUS, &TButtonsConfig::ItemNameEditExit, this);
    ItemStringEdit->Bind(wxEVT_KILL_FOCUS, &TButtonsConfig::ItemStringEditExit, this);
}

void TButtonsConfig::FormShow()
{
    Model.RefreshFromMainForm();
    RefreshControls();
    if (GetParent())
        CentreOnParent();
    Show();
    Raise();
}

void TButtonsConfig::RefreshControls()
{
    for (int r = 0; r < kFunctionButtons; ++r) {
        const ButtonGridRow& row = Model.Grid[static_cast<size_t>(r)];
        ButtonGrid->SetCellValue(r, 0, fromTextBytes(row.Name));
        ButtonGrid->SetCellValue(r, 1, fromTextBytes(row.Hint));
        ButtonGrid->SetCellValue(r, 2, fromTextBytes(row.String));
    }
    RequestBootloaderEdit->ChangeValue(fromTextBytes(Model.RequestBootloaderEdit));
    RefreshTree();
    RefreshEdits();
}

void TButtonsConfig::RefreshTree()
{
    refreshing_ = true;
    FillTreeCtrl(CmdTree, Model.CmdTree, Model.Selected);
    refreshing_ = false;
}

void TButtonsConfig::RefreshEdits()
{
    ItemNameEdit->ChangeValue(fromTextBytes(Model.ItemNameEdit));
    ItemNameEdit->SetEditable(!Model.ItemNameReadOnly);
    ItemNameEdit->SetBackgroundColour(Model.ItemNameReadOnly ? *wxYELLOW : wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    ItemStringEdit->ChangeValue(fromTextBytes(Model.ItemStringEdit));
    FullStringEdit->ChangeValue(fromTextBytes(Model.FullStringEdit));
}

void TButtonsConfig::GridToModel()
{
    if (ButtonGrid->IsCellEditControlEnabled())
        ButtonGrid->SaveEditControlValue();
    for (int r = 0; r < kFunctionButtons; ++r) {
        ButtonGridRow& row = Model.Grid[static_cast<size_t>(r)];
        row.Name = toBytes(ButtonGrid->GetCellValue(r, 0));
        row.Hint = toBytes(ButtonGrid->GetCellValue(r, 1));
        row.String = toBytes(ButtonGrid->GetCellValue(r, 2));
    }
    Model.RequestBootloaderEdit = toBytes(RequestBootloaderEdit->GetValue());
}

void TButtonsConfig::ApplyBtnClick(wxCommandEvent&)
{
    GridToModel();
    CommandNode* edited = Model.EditNode;
    Model.ApplyBtnClick();
    ShowNodeName(edited);
    for (int r = 0; r < kFunctionButtons; ++r)
        ButtonGrid->SetCellValue(r, 0, fromTextBytes(Model.Grid[static_cast<size_t>(r)].Name));
    if (OnApplied)
        OnApplied();
}

void TButtonsConfig::OkBtnClick(wxCommandEvent& event)
{
    ApplyBtnClick(event);
    CancelBtnClick(event);
}

void TButtonsConfig::CancelBtnClick(wxCommandEvent&)
{
    Hide();
}

void TButtonsConfig::UndoBtnClick(wxCommandEvent&)
{
    Model.UndoBtnClick();
    RefreshControls();
}

void TButtonsConfig::popAdd1Click(wxCommandEvent&)
{
    Model.popAdd1Click();
    RefreshTree();
}

void TButtonsConfig::popDeleteClick(wxCommandEvent&)
{
    Model.popDeleteClick();
    RefreshTree();
    selectNode(NodeOfItem(CmdTree, CmdTree->GetSelection()));
}

void TButtonsConfig::selectNode(CommandNode* node)
{
    // The edit lines go into the node they show before they show another.
    CommandNode* edited = Model.EditNode;
    Model.CmdTreeChange(node);
    ShowNodeName(edited);
    RefreshEdits();
}

void TButtonsConfig::ShowNodeName(CommandNode* node)
{
    const wxTreeItemId item = ItemOfNode(CmdTree, node);
    if (item.IsOk() && CmdTree->GetItemText(item) != fromTextBytes(node->Text))
        CmdTree->SetItemText(item, fromTextBytes(node->Text));
}

void TButtonsConfig::CmdTreeChange(wxTreeEvent& event)
{
    // The edit lines follow every selection (mouse or keyboard).
    if (!refreshing_)
        selectNode(NodeOfItem(CmdTree, event.GetItem()));
}

void TButtonsConfig::CmdTreeMenu(wxTreeEvent& event)
{
    if (event.GetItem().IsOk())
        CmdTree->SelectItem(event.GetItem());
    wxMenu menu;
    menu.Append(ID_ADD, "Add");
    menu.Append(ID_DELETE, "Delete");
    PopupMenu(&menu);
}

void TButtonsConfig::CmdTreeStartDrag(wxTreeEvent& event)
{
    Model.Selected = NodeOfItem(CmdTree, event.GetItem());
    Model.CmdTreeStartDrag();
    if (Model.DragNode)
        event.Allow();
}

void TButtonsConfig::CmdTreeDragDrop(wxTreeEvent& event)
{
    Model.FormKeyDown(wxGetKeyState(WXK_CONTROL));
    CommandNode* target = NodeOfItem(CmdTree, event.GetItem());
    if (Model.CmdTreeDragDrop(target)) {
        CommandNode* moved = Model.DragNode;
        Model.Selected = moved;
        RefreshTree();
        selectNode(moved);
    }
    Model.FormKeyUp();
    Model.DragNode = nullptr;
}

void TButtonsConfig::ItemNameEditExit(wxFocusEvent& event)
{
    Model.ItemNameEditExit(toBytes(ItemNameEdit->GetValue()));
    ShowNodeName(Model.EditNode);
    event.Skip();
}

void TButtonsConfig::ItemStringEditExit(wxFocusEvent& event)
{
    Model.ItemStringEditExit(toBytes(ItemStringEdit->GetValue()));
    FullStringEdit->ChangeValue(fromTextBytes(Model.FullStringEdit));
    event.Skip();
}

void TButtonsConfig::FormClose(wxCloseEvent& event)
{
    // The window lives as long as the main window.
    HideOnClose(this, event);
}

} // namespace qalvo
