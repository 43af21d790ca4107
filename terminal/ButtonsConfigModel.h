#pragma once
// The button and command-tree editor's state: a grid of the sixteen
// buttons, the bootloader string and a copy of the command tree, edited here
// and written back to the main window's configuration on Apply. Nothing
// reaches the main window before Apply.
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
    // Stores the edit lines into their node, then writes the grid (an empty
    // name becomes "N/A"), the bootloader line and the tree back to the main
    // window.
    void ApplyBtnClick();

    // Tree editing on the selected node. Add refuses, with a message, a node
    // deeper than a configuration may hold.
    void popAdd1Click();
    void popDeleteClick();
    // A new selection: the edit lines are stored into the node they show
    // before they show the new one, whatever order the focus events come in.
    void CmdTreeChange(CommandNode* selection);
    // Shows the selected node in the edit lines; they then belong to it (and
    // not to whatever is selected when they get the focus), so a kill-focus
    // that comes after a new selection cannot write into the wrong node.
    void CmdTreeMouseUp();
    // The edit lines' texts as they are typed, then stored into EditNode.
    void ItemNameEditChange(const std::string& text) { ItemNameEdit = text; }
    void ItemStringEditChange(const std::string& text) { ItemStringEdit = text; }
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
    // The node whose name and string the edit lines show.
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
