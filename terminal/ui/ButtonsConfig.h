#pragma once
// "Buttons Config": the editor of the sixteen function buttons, the
// bootloader string and the command tree. Shown without being modal; lives
// as long as the main window.
#include "terminal/ButtonsConfigModel.h"

#include <functional>
#include <wx/dialog.h>
#include <wx/treectrl.h>

class wxGrid;
class wxTextCtrl;
class wxNotebook;

namespace qalvo {

class TButtonsConfig : public wxDialog {
public:
    TButtonsConfig(wxWindow* parent, TerminalConfiguration& main);

    // Called after Apply wrote into the main window's configuration.
    std::function<void()> OnApplied;

    // Shows the dialog refreshed from the main window.
    void FormShow();

    ButtonsConfigModel Model;
    wxTextCtrl* RequestBootloaderEdit = nullptr;
    wxNotebook* PageControl1 = nullptr;
    wxGrid* ButtonGrid = nullptr;
    wxTreeCtrl* CmdTree = nullptr;
    wxTextCtrl* ItemNameEdit = nullptr;
    wxTextCtrl* ItemStringEdit = nullptr;
    wxTextCtrl* FullStringEdit = nullptr;

    void OkBtnClick(wxCommandEvent& event);
    void ApplyBtnClick(wxCommandEvent& event);
    void CancelBtnClick(wxCommandEvent& event);
    void UndoBtnClick(wxCommandEvent& event);
    void popAdd1Click(wxCommandEvent& event);
    void popDeleteClick(wxCommandEvent& event);

private:
    void RefreshControls();
    void RefreshTree();
    void RefreshEdits();
    void GridToModel();
    void selectNode(CommandNode* node);
    // The tree item of `node` shows its present name.
    void ShowNodeName(CommandNode* node);
    void CmdTreeChange(wxTreeEvent& event);
    void CmdTreeMenu(wxTreeEvent& event);
    void CmdTreeStartDrag(wxTreeEvent& event);
    void CmdTreeDragDrop(wxTreeEvent& event);
    void ItemNameEditExit(wxFocusEvent& event);
    void ItemStringEditExit(wxFocusEvent& event);
    void FormClose(wxCloseEvent& event);

    bool refreshing_ = false;
    wxDECLARE_EVENT_TABLE();
};

} // namespace qalvo
