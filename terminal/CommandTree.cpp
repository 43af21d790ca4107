#include "terminal/CommandTree.h"

#include "terminal/LmxFile.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

namespace qalvo {

int CommandNode::Level() const
{
    int level = 0;
    for (const CommandNode* p = Parent; p; p = p->Parent)
        ++level;
    return level;
}

bool CommandNode::Contains(const CommandNode* other) const
{
    for (const CommandNode* p = other; p; p = p->Parent)
        if (p == this)
            return true;
    return false;
}

namespace {

std::unique_ptr<CommandNode> copyNode(const CommandNode& from, CommandNode* parent)
{
    auto node = std::make_unique<CommandNode>();
    node->Text = from.Text;
    node->Command = from.Command;
    node->Parent = parent;
    for (const auto& child : from.Children)
        node->Children.push_back(copyNode(*child, node.get()));
    return node;
}

void collect(const std::vector<std::unique_ptr<CommandNode>>& nodes, std::vector<CommandNode*>& out)
{
    for (const auto& n : nodes) {
        out.push_back(n.get());
        collect(n->Children, out);
    }
}

// Reads a depth the way a lenient integer reader does: 0 for anything that is
// not a number.
int parseDepth(const std::string& text)
{
    size_t b = text.find_first_not_of(" \t");
    size_t e = text.find_last_not_of(" \t");
    if (b == std::string::npos)
        return 0;
    std::string t = text.substr(b, e - b + 1);
    size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (i == t.size() || t.size() > 9)
        return 0;
    for (size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9')
            return 0;
    return std::max(0, std::atoi(t.c_str()));
}

} // namespace

CommandTree CommandTree::Copy() const
{
    CommandTree copy;
    for (const auto& r : roots_)
        copy.roots_.push_back(copyNode(*r, nullptr));
    return copy;
}

std::vector<CommandNode*> CommandTree::InOrder() const
{
    std::vector<CommandNode*> out;
    collect(roots_, out);
    return out;
}

long CommandTree::AbsoluteIndex(const CommandNode* node) const
{
    auto all = InOrder();
    auto it = std::find(all.begin(), all.end(), node);
    return it == all.end() ? -1 : static_cast<long>(it - all.begin());
}

CommandNode* CommandTree::NodeAt(size_t index) const
{
    auto all = InOrder();
    return index < all.size() ? all[index] : nullptr;
}

void CommandTree::LoadOutline(const std::vector<std::pair<int, std::string>>& entries)
{
    roots_.clear();
    CommandNode* previous = nullptr;
    int previousLevel = 0;  // kept here: a deep outline would take long to count again
    for (const auto& [depth, text] : entries) {
        CommandNode* parent = nullptr;
        int level = -1;  // the parent's
        if (previous) {
            // Climb to the node that the new one hangs below.
            const int target = std::min(depth, previousLevel + 1);
            parent = previous;
            level = previousLevel;
            while (parent && level >= target) {
                parent = parent->Parent;
                --level;
            }
        }
        previous = parent ? AddChild(parent, text) : AddRoot(text);
        previousLevel = parent ? level + 1 : 0;
    }
}

CommandNode* CommandTree::AddRoot(const std::string& text)
{
    auto node = std::make_unique<CommandNode>();
    node->Text = text;
    roots_.push_back(std::move(node));
    return roots_.back().get();
}

CommandNode* CommandTree::AddChild(CommandNode* parent, const std::string& text)
{
    auto node = std::make_unique<CommandNode>();
    node->Text = text;
    node->Parent = parent;
    parent->Children.push_back(std::move(node));
    return parent->Children.back().get();
}

std::vector<std::unique_ptr<CommandNode>>& CommandTree::siblingsOf(CommandNode* node)
{
    return node->Parent ? node->Parent->Children : roots_;
}

std::unique_ptr<CommandNode> CommandTree::detach(CommandNode* node)
{
    auto& siblings = siblingsOf(node);
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& p) { return p.get() == node; });
    if (it == siblings.end())
        return nullptr;
    std::unique_ptr<CommandNode> owned = std::move(*it);
    siblings.erase(it);
    owned->Parent = nullptr;
    return owned;
}

void CommandTree::Delete(CommandNode* node)
{
    detach(node);
}

bool CommandTree::MoveAsFirstChild(CommandNode* node, CommandNode* target)
{
    if (!node || !target || node->Contains(target))
        return false;
    auto owned = detach(node);
    if (!owned)
        return false;
    owned->Parent = target;
    target->Children.insert(target->Children.begin(), std::move(owned));
    return true;
}

bool CommandTree::MoveBefore(CommandNode* node, CommandNode* target)
{
    if (!node || !target || node->Contains(target))
        return false;
    auto owned = detach(node);
    if (!owned)
        return false;
    CommandNode* parent = target->Parent;
    auto& siblings = siblingsOf(target);
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](const auto& p) { return p.get() == target; });
    owned->Parent = parent;
    siblings.insert(it, std::move(owned));
    return true;
}

std::string GetFullCommandString(const CommandNode* node)
{
    std::string full;
    for (const CommandNode* p = node; p; p = p->Parent)
        full.insert(0, *p->Command);
    return full;
}

void SaveCommandTree(LmxFile& file, const CommandTree& tree)
{
    const auto nodes = tree.InOrder();
    // Parents come before their children.
    std::unordered_map<const CommandNode*, int> levelOf;
    std::string levels;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const int level = nodes[i]->Parent ? levelOf[nodes[i]->Parent] + 1 : 0;
        levelOf[nodes[i]] = level;
        if (i)
            levels += ',';
        levels += std::to_string(level);
    }
    std::vector<std::pair<std::string, std::string>> values {{"Levels", levels}};
    for (size_t i = 0; i < nodes.size(); ++i) {
        values.emplace_back("Item" + std::to_string(i), nodes[i]->Text);
        values.emplace_back("String" + std::to_string(i), *nodes[i]->Command);
    }
    file.WriteStrings("Menu1", values);
}

void LoadCommandTree(const LmxFile& file, CommandTree& tree)
{
    const LmxSection menu = file.ReadSection("Menu1");
    const std::string levels = menu.ReadString("Levels", "0");
    std::vector<std::pair<int, std::string>> entries;
    if (!levels.empty()) {
        size_t from = 0;
        for (;;) {
            size_t comma = levels.find(',', from);
            std::string part = levels.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
            const size_t i = entries.size();
            entries.emplace_back(parseDepth(part), menu.ReadString("Item" + std::to_string(i), i == 0 ? "Root" : ""));
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
    }
    tree.LoadOutline(entries);
    const auto nodes = tree.InOrder();
    for (size_t j = 0; j < nodes.size(); ++j)
        nodes[j]->Command = std::make_shared<std::string>(menu.ReadString("String" + std::to_string(j)));
}

} // namespace qalvo
