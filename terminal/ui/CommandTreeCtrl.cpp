#include "terminal/ui/CommandTreeCtrl.h"
#include "platform/ui/ViewText.h"

#include <utility>
#include <vector>

namespace qalvo {

namespace {

struct NodeData : wxTreeItemData {
    explicit NodeData(CommandNode* n) : node(n) {}
    CommandNode* node;
};

} // namespace

void FillTreeCtrl(wxTreeCtrl* tree, const CommandTree& commands, const CommandNode* select)
{
    tree->Freeze();
    tree->DeleteAllItems();
    // A hidden root lets the command tree hold more than one top node.
    const wxTreeItemId hidden = tree->AddRoot("");
    // Parents come before their children in tree order.
    std::vector<std::pair<const CommandNode*, wxTreeItemId>> parents {{nullptr, hidden}};
    wxTreeItemId selected;
    for (CommandNode* node : commands.InOrder()) {
        while (parents.back().first != node->Parent)
            parents.pop_back();
        const wxTreeItemId item = tree->AppendItem(parents.back().second, fromTextBytes(node->Text), -1, -1,
                                                   new NodeData(node));
        parents.emplace_back(node, item);
        if (node == select)
            selected = item;
    }
    tree->ExpandAll();
    if (selected.IsOk())
        tree->SelectItem(selected);
    tree->Thaw();
}

CommandNode* NodeOfItem(wxTreeCtrl* tree, const wxTreeItemId& item)
{
    if (!item.IsOk())
        return nullptr;
    auto* data = dynamic_cast<NodeData*>(tree->GetItemData(item));
    return data ? data->node : nullptr;
}

wxTreeItemId ItemOfNode(wxTreeCtrl* tree, const CommandNode* node)
{
    if (!node)
        return wxTreeItemId();
    std::vector<wxTreeItemId> pending {tree->GetRootItem()};
    while (!pending.empty()) {
        const wxTreeItemId item = pending.back();
        pending.pop_back();
        if (!item.IsOk())
            continue;
        if (NodeOfItem(tree, item) == node)
            return item;
        wxTreeItemIdValue cookie;
        for (wxTreeItemId c = tree->GetFirstChild(item, cookie); c.IsOk(); c = tree->GetNextChild(item, cookie))
            pending.push_back(c);
    }
    return wxTreeItemId();
}

} // namespace qalvo
