#pragma once
// The command tree: an outline of named nodes, each with a command string.
// A leaf sends the strings of its ancestors and its own, joined. Copies of a
// tree share the command-string objects of the nodes they copy, so a string
// changed in one copy is changed in the other.
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qalvo {

class LmxFile;

struct CommandNode {
    std::string Text;
    std::shared_ptr<std::string> Command = std::make_shared<std::string>();
    CommandNode* Parent = nullptr;
    std::vector<std::unique_ptr<CommandNode>> Children;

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

    // A copy of the nodes and names that shares the command strings.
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
    // when `target` lies in the moved subtree.
    bool MoveAsFirstChild(CommandNode* node, CommandNode* target);
    // Moves `node` to stand just before `target` among target's siblings.
    bool MoveBefore(CommandNode* node, CommandNode* target);

private:
    std::vector<std::unique_ptr<CommandNode>>& siblingsOf(CommandNode* node);
    std::unique_ptr<CommandNode> detach(CommandNode* node);

    std::vector<std::unique_ptr<CommandNode>> roots_;
};

// The command strings of the node's ancestors, the root's first, followed by its own.
std::string GetFullCommandString(const CommandNode* node);

// The "Menu1" section of a configuration file.
void SaveCommandTree(LmxFile& file, const CommandTree& tree);
void LoadCommandTree(const LmxFile& file, CommandTree& tree);

} // namespace qalvo
