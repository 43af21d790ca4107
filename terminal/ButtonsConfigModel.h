#pragma once
// The button and command-tree editor's state: a grid of the sixteen
// buttons, the bootloader string and a copy of the command tree, edited here
// and written back to the main window's configuration on Apply.
#include "terminal/TerminalConfiguration.h"

#include <array>
#include <string>

namespace qalvo {

struct ButtonGridRow {
    std::string Name;
    std::string Hint;
    std::string String;
};

class ButtonsConfigModel {
public:
    explicit ButtonsConfigModel(TerminalConfiguration& main) : main_(main) {}

    // Fills the grid, the bootloader line and the tree from the main window.
    void RefreshFromMainForm();
    void UndoBtnClick() { RefreshFromMainForm(); }
    // Writes the grid (an empty name becomes "N/A"), the bootloader line and
    // the tree's shape back to the main window.
    void ApplyBtnClick();

    // Tree editing on the selected node.
    void popAdd1Click();
    void popDeleteClick();
    void CmdTreeChange(CommandNode* selection);
    void CmdTreeMouseUp();
    void ItemNameEditEnter() { EditNode = Selected; }
    void ItemNameEditExit(const std::string& text);
    void ItemStringEditExit(const std::string& text);
    // Key state for the drop mode.
    void FormKeyDown(bool ctrl) { CtrlHeld = ctrl; }
    void FormKeyUp() { CtrlHeld = false; }
    void CmdTreeStartDrag() { DragNode = Selected; }
    // Drops DragNode on `target`; true when the tree changed.
    bool CmdTreeDragDrop(CommandNode* target);

    bool IsRoot(const CommandNode* node) const;

    std::array<ButtonGridRow, kFunctionButtons> Grid;
    std::string RequestBootloaderEdit;
    CommandTree CmdTree;
    CommandNode* Selected = nullptr;
    CommandNode* EditNode = nullptr;
    CommandNode* DragNode = nullptr;
    bool CtrlHeld = false;
    bool NodeDeleted = false;
    int ItemCounter = 0;
    // The three edit lines of the tree page.
    std::string ItemNameEdit;
    bool ItemNameReadOnly = true;
    std::string ItemStringEdit;
    std::string FullStringEdit;

private:
    TerminalConfiguration& main_;
};

} // namespace qalvo
