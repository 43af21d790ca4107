#include "terminal/ui/CommandTreeCtrl.h"
#include "platform/ui/ViewText.h"

namespace qalvo {

namespace {

struct NodeData : wxTreeItemData {
    explicit NodeData(CommandNode* n) : node(n) {}
    CommandNode* node;
};

void addNodes(wxTreeCtrl* tree, const wxTreeItemId& parent, const std::vector<std::unique_ptr<CommandNode>>& nodes,
              const CommandNode* select)
{
    for (const auto& n : nodes) {
        wxTreeItemId item = tree->AppendItem(parent, fromBytes(n->Text), -1, -1,
                                             new NodeData(n.get()));
        addNodes(tree, item, n->Children, select);
        if (n.get() == select)
            tree->SelectItem(item);
    }
}

} // namespace

void FillTreeCtrl(wxTreeCtrl* tree, const CommandTree& commands, const CommandNode* select)
{
    tree->Freeze();
    tree->DeleteAllItems();
    // A hidden root lets the command tree hold more than one top node.
    wxTreeItemId hidden = tree->AddRoot("");
    addNodes(tree, hidden, commands.Roots(), select);
    tree->ExpandAll();
    tree->Thaw();
}

CommandNode* NodeOfItem(wxTreeCtrl* tree, const wxTreeItemId& item)
{
    if (!item.IsOk())
        return nullptr;
    auto* data = dynamic_cast<NodeData*>(tree->GetItemData(item));
    return data ? data->node : nullptr;
}

} // namespace qalvo
