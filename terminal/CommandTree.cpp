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

CommandNode::~CommandNode()
{
    std::vector<std::unique_ptr<CommandNode>> pending = std::move(Children);
    while (!pending.empty()) {
        std::unique_ptr<CommandNode> node = std::move(pending.back());
        pending.pop_back();
        for (auto& child : node->Children)
            pending.push_back(std::move(child));
        node->Children.clear();
    }
}

namespace {

using NodeList = std::vector<std::unique_ptr<CommandNode>>;

// Calls visit(node, level) for `nodes` and everything below them in tree
// order; `level` counts from the level of `nodes`.
template <class Visit>
void walk(const NodeList& nodes, Visit&& visit)
{
    std::vector<std::pair<const NodeList*, size_t>> stack {{&nodes, 0}};
    while (!stack.empty()) {
        const NodeList* list = stack.back().first;
        const size_t i = stack.back().second++;
        if (i == list->size()) {
            stack.pop_back();
            continue;
        }
        CommandNode* node = (*list)[i].get();
        visit(node, static_cast<int>(stack.size()) - 1);
        if (!node->Children.empty())
            stack.emplace_back(&node->Children, 0);
    }
}

// Levels below `node` in its subtree (0 for a leaf).
int height(const CommandNode& node)
{
    int deepest = 0;
    walk(node.Children, [&](CommandNode*, int level) { deepest = std::max(deepest, level + 1); });
    return deepest;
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
    // Parents come before their children, so each copy's parent is known.
    std::unordered_map<const CommandNode*, CommandNode*> copyOf;
    walk(roots_, [&](CommandNode* from, int) {
        CommandNode* node = from->Parent ? copy.AddChild(copyOf.at(from->Parent), from->Text) : copy.AddRoot(from->Text);
        node->Command = from->Command;
        copyOf.emplace(from, node);
    });
    return copy;
}

std::vector<CommandNode*> CommandTree::InOrder() const
{
    std::vector<CommandNode*> out;
    walk(roots_, [&](CommandNode* node, int) { out.push_back(node); });
    return out;
}

int CommandTree::Depth() const
{
    int deepest = -1;
    walk(roots_, [&](CommandNode*, int level) { deepest = std::max(deepest, level); });
    return deepest;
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
    if (!node || !target || node->Contains(target) || target->Level() + 1 + height(*node) > kMaxCommandTreeLevel)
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
    if (!node || !target || node->Contains(target) || target->Level() + height(*node) > kMaxCommandTreeLevel)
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
        full.insert(0, p->Command);
    return full;
}

void SaveCommandTree(LmxFile& file, const CommandTree& tree)
{
    std::vector<const CommandNode*> nodes;
    std::string levels;
    walk(tree.Roots(), [&](const CommandNode* node, int level) {
        if (!nodes.empty())
            levels += ',';
        levels += std::to_string(level);
        nodes.push_back(node);
    });
    std::vector<std::pair<std::string, std::string>> values {{"Levels", levels}};
    for (size_t i = 0; i < nodes.size(); ++i) {
        values.emplace_back("Item" + std::to_string(i), nodes[i]->Text);
        values.emplace_back("String" + std::to_string(i), nodes[i]->Command);
    }
    file.WriteStrings("Menu1", values);
}

bool LoadCommandTree(const LmxFile& file, CommandTree& tree)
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
            // A node hangs at most one level below the one before it.
            int depth = parseDepth(part);
            depth = i == 0 ? 0 : std::min(depth, entries.back().first + 1);
            if (depth > kMaxCommandTreeLevel)
                return false;
            entries.emplace_back(depth, menu.ReadString("Item" + std::to_string(i), i == 0 ? "Root" : ""));
            if (comma == std::string::npos)
                break;
            from = comma + 1;
        }
    }
    tree.LoadOutline(entries);
    const auto nodes = tree.InOrder();
    for (size_t j = 0; j < nodes.size(); ++j)
        nodes[j]->Command = menu.ReadString("String" + std::to_string(j));
    return true;
}

} // namespace qalvo
