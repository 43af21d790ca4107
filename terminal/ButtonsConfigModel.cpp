#include "terminal/ButtonsConfigModel.h"

#include "platform/Dialogs.h"

namespace qalvo {

void ButtonsConfigModel::RefreshFromMainForm()
{
    for (size_t i = 0; i < Grid.size(); ++i)
        Grid[i] = {main_.Buttons[i].Caption, main_.Buttons[i].Hint, main_.Buttons[i].String};
    RequestBootloaderEdit = main_.Bootloader;
    CmdTree = main_.Menu.Copy();
    Selected = EditNode = DragNode = nullptr;
    ItemNameEdit.clear();
    ItemStringEdit.clear();
    FullStringEdit.clear();
    ItemNameReadOnly = true;
}

void ButtonsConfigModel::ApplyBtnClick()
{
    ItemNameEditExit(ItemNameEdit);
    ItemStringEditExit(ItemStringEdit);
    for (size_t i = 0; i < Grid.size(); ++i) {
        if (Grid[i].Name.empty())
            Grid[i].Name = kNoCommand;
        main_.Buttons[i] = {Grid[i].Name, Grid[i].Hint, Grid[i].String};
    }
    main_.Bootloader = RequestBootloaderEdit;
    main_.Menu = CmdTree.Copy();
}

bool ButtonsConfigModel::IsRoot(const CommandNode* node) const
{
    return node && CmdTree.AbsoluteIndex(node) == 0;
}

void ButtonsConfigModel::popAdd1Click()
{
    if (!Selected)
        return;
    // As deep as a configuration may be and no deeper: a deeper tree would
    // be refused when it is read again.
    if (Selected->Level() + 1 > kMaxCommandTreeLevel) {
        dialogs().Message("No item can be added below \"" + Selected->Text + "\": the command tree has at most " +
                              std::to_string(kMaxCommandTreeLevel) + " levels below its root.",
                          "Buttons Config", DialogIcon::Warning);
        return;
    }
    ++ItemCounter;
    CmdTree.AddChild(Selected, "Item" + std::to_string(ItemCounter));
}

void ButtonsConfigModel::popDeleteClick()
{
    if (!Selected || IsRoot(Selected))
        return;
    CommandNode* gone = Selected;
    // Nothing may point into the deleted branch afterwards.
    if (EditNode && gone->Contains(EditNode))
        EditNode = nullptr;
    if (DragNode && gone->Contains(DragNode))
        DragNode = nullptr;
    Selected = nullptr;
    NodeDeleted = true;
    CmdTree.Delete(gone);
}

void ButtonsConfigModel::CmdTreeChange(CommandNode* selection)
{
    ItemNameEditExit(ItemNameEdit);
    ItemStringEditExit(ItemStringEdit);
    Selected = selection;
    NodeDeleted = false;
    if (Selected) {
        CmdTreeMouseUp();
    } else {
        EditNode = nullptr;
        ItemNameEdit.clear();
        ItemStringEdit.clear();
        FullStringEdit.clear();
        ItemNameReadOnly = true;
    }
}

void ButtonsConfigModel::CmdTreeMouseUp()
{
    if (!Selected)
        return;
    EditNode = Selected;
    ItemNameEdit = Selected->Text;
    ItemNameReadOnly = IsRoot(Selected);
    ItemStringEdit = Selected->Command;
    FullStringEdit = GetFullCommandString(Selected);
}

void ButtonsConfigModel::ItemNameEditExit(const std::string& text)
{
    ItemNameEdit = text;
    // The root keeps its name, whatever the edit line holds.
    if (EditNode && !IsRoot(EditNode))
        EditNode->Text = text;
}

void ButtonsConfigModel::ItemStringEditExit(const std::string& text)
{
    ItemStringEdit = text;
    if (!EditNode)
        return;
    EditNode->Command = text;
    FullStringEdit = GetFullCommandString(EditNode);
}

bool ButtonsConfigModel::CmdTreeDragDrop(CommandNode* target)
{
    if (!DragNode || !target || DragNode == target)
        return false;
    if (!CtrlHeld)
        return CmdTree.MoveAsFirstChild(DragNode, target);
    if (IsRoot(target))
        return false;
    return CmdTree.MoveBefore(DragNode, target);
}

} // namespace qalvo
