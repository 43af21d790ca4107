#pragma once
// The command tree: an outline of named nodes, each with a command string.
// A leaf sends the strings of its ancestors and its own, joined. A copy owns
// its own names and strings: the editor's copy changes nothing in the tree it
// came from. Every walk is a loop, so no depth can exhaust the stack.
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qalvo {

class LmxFile;

// The deepest level a configuration's tree may have (the root is level 0):
// far beyond any menu a person builds, and within what the tree views draw.
constexpr int kMaxCommandTreeLevel = 64;

struct CommandNode {
    std::string Text;
    std::string Command;
    CommandNode* Parent = nullptr;
    std::vector<std::unique_ptr<CommandNode>> Children;

    CommandNode() = default;
    CommandNode(const CommandNode&) = delete;
    CommandNode& operator=(const CommandNode&) = delete;
    // Takes the subtree apart level by level instead of by recursion.
    ~CommandNode();

    int Level() const;
    bool HasChildren() const { return !Children.empty(); }
    // True for this node and every node below it.
    bool Contains(const CommandNode* other) const;
};

class CommandTree {
public:
    CommandTree() = default;
    CommandTree(CommandTree&&) = default;
    CommandTree& operator=(CommandTree&&) = default;

    // A copy of the nodes, their names and their command strings.
    CommandTree Copy() const;

    const std::vector<std::unique_ptr<CommandNode>>& Roots() const { return roots_; }
    // Every node in tree order (depth first, parents before children).
    std::vector<CommandNode*> InOrder() const;
    size_t Count() const { return InOrder().size(); }
    // The node's position in tree order, or -1.
    long AbsoluteIndex(const CommandNode* node) const;
    CommandNode* NodeAt(size_t index) const;
    void Clear() { roots_.clear(); }

    // Builds the tree from (depth, text) entries in tree order: one node per
    // entry; a depth deeper than one below the previous node is taken as one.
    void LoadOutline(const std::vector<std::pair<int, std::string>>& entries);

    CommandNode* AddRoot(const std::string& text);
    CommandNode* AddChild(CommandNode* parent, const std::string& text);
    // Deletes the node with everything below it.
    void Delete(CommandNode* node);
    // Moves `node` to be the first child of `target`; false (nothing moved)
    // when `target` lies in the moved subtree or the move would take a node
    // deeper than kMaxCommandTreeLevel.
    bool MoveAsFirstChild(CommandNode* node, CommandNode* target);
    // Moves `node` to stand just before `target` among target's siblings.
    bool MoveBefore(CommandNode* node, CommandNode* target);

    // The level of the deepest node (-1 for an empty tree).
    int Depth() const;

private:
    std::vector<std::unique_ptr<CommandNode>>& siblingsOf(CommandNode* node);
    std::unique_ptr<CommandNode> detach(CommandNode* node);

    std::vector<std::unique_ptr<CommandNode>> roots_;
};

// The command strings of the node's ancestors, the root's first, followed by its own.
std::string GetFullCommandString(const CommandNode* node);

// The "Menu1" section of a configuration file. Loading refuses (false, the
// tree unchanged) an outline deeper than kMaxCommandTreeLevel.
void SaveCommandTree(LmxFile& file, const CommandTree& tree);
bool LoadCommandTree(const LmxFile& file, CommandTree& tree);

} // namespace qalvo
