#pragma once
// Shows a CommandTree in a wx tree control; each item knows its node.
#include "terminal/CommandTree.h"

#include <wx/treectrl.h>

namespace qalvo {

// Fills `tree` with the nodes of `commands`, all expanded, selecting `select` when given.
void FillTreeCtrl(wxTreeCtrl* tree, const CommandTree& commands, const CommandNode* select = nullptr);
// The node of an item, or null.
CommandNode* NodeOfItem(wxTreeCtrl* tree, const wxTreeItemId& item);
// The item that shows `node`, or an invalid id.
wxTreeItemId ItemOfNode(wxTreeCtrl* tree, const CommandNode* node);

} // namespace qalvo
