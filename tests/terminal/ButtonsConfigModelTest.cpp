#include "terminal/ButtonsConfigModel.h"

#include "terminal/LmxFile.h"
#include "tests/support/RecordingDialogs.h"

#include <gtest/gtest.h>

using namespace qalvo;

namespace {

class ButtonsConfigModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        main.Buttons[2] = {"Info", "Version", "ATI\\r"};
        main.Bootloader = "boot";
        CommandNode* root = main.Menu.Roots()[0].get();
        at = main.Menu.AddChild(root, "AT");
        at->Command = "AT";
        leaf = main.Menu.AddChild(at, "Reset");
        leaf->Command = "Z\\r";
        other = main.Menu.AddChild(root, "Other");
        model.RefreshFromMainForm();
    }
    CommandNode* copyOf(size_t index) { return model.CmdTree.NodeAt(index); }

    TerminalConfiguration main;
    CommandNode* at = nullptr;
    CommandNode* leaf = nullptr;
    CommandNode* other = nullptr;
    ButtonsConfigModel model {main};
};

TEST_F(ButtonsConfigModelTest, RefreshCopiesTheMainWindowsSettings)
{
    EXPECT_EQ(model.Grid[2].Name, "Info");
    EXPECT_EQ(model.Grid[2].Hint, "Version");
    EXPECT_EQ(model.Grid[2].String, "ATI\\r");
    EXPECT_EQ(model.Grid[0].Name, "N/A");
    EXPECT_EQ(model.RequestBootloaderEdit, "boot");
    ASSERT_EQ(model.CmdTree.Count(), 4u);
    EXPECT_NE(copyOf(2), leaf);
    EXPECT_EQ(GetFullCommandString(copyOf(2)), "ATZ\\r");
}

TEST_F(ButtonsConfigModelTest, ApplyWritesBackAndAnEmptyNameBecomesNA)
{
    model.Grid[2].Name = "";
    model.Grid[5] = {"New", "A hint", "AT@1\\r"};
    model.RequestBootloaderEdit = "other";
    model.ApplyBtnClick();
    EXPECT_EQ(model.Grid[2].Name, "N/A");
    EXPECT_EQ(main.Buttons[2].Caption, "N/A");
    EXPECT_EQ(main.Buttons[5].Caption, "New");
    EXPECT_EQ(main.Buttons[5].Hint, "A hint");
    EXPECT_EQ(main.Buttons[5].String, "AT@1\\r");
    EXPECT_EQ(main.Bootloader, "other");
}

TEST_F(ButtonsConfigModelTest, UndoDiscardsGridEdits)
{
    model.Grid[2].Name = "Changed";
    model.UndoBtnClick();
    EXPECT_EQ(model.Grid[2].Name, "Info");
}

TEST_F(ButtonsConfigModelTest, EditsReachTheMainWindowOnlyOnApply)
{
    model.CmdTreeChange(copyOf(2));
    EXPECT_EQ(model.ItemNameEdit, "Reset");
    EXPECT_FALSE(model.ItemNameReadOnly);
    EXPECT_EQ(model.FullStringEdit, "ATZ\\r");
    model.ItemStringEditExit("I\\r");
    model.ItemNameEditExit("Info");
    EXPECT_EQ(model.FullStringEdit, "ATI\\r");
    // Not applied yet: the main window's tree is as it was.
    EXPECT_EQ(leaf->Command, "Z\\r");
    EXPECT_EQ(leaf->Text, "Reset");
    model.ApplyBtnClick();
    EXPECT_EQ(main.Menu.NodeAt(2)->Text, "Info");
    EXPECT_EQ(main.Menu.NodeAt(2)->Command, "I\\r");
    // Undo after Apply shows the applied state; a new edit is again the editor's own.
    model.UndoBtnClick();
    model.CmdTreeChange(copyOf(2));
    model.ItemStringEditExit("D\\r");
    EXPECT_EQ(main.Menu.NodeAt(2)->Command, "I\\r");
}

// The edit lines' texts go into the node they show, however the selection
// change and the edit lines' kill-focus are ordered.
TEST_F(ButtonsConfigModelTest, EditsGoIntoTheirOwnNodeWhenAnotherIsClicked)
{
    for (bool killFocusFirst : {true, false}) {
        model.RefreshFromMainForm();
        model.CmdTreeChange(copyOf(1));  // "AT"
        model.ItemNameEditChange("Prefix");
        model.ItemStringEditChange("AT@");
        if (killFocusFirst) {
            model.ItemNameEditExit("Prefix");
            model.ItemStringEditExit("AT@");
        }
        model.CmdTreeChange(copyOf(2));  // "Reset"
        EXPECT_EQ(model.ItemNameEdit, "Reset");
        EXPECT_EQ(model.ItemStringEdit, "Z\\r");
        // The kill-focus that follows the click reads the lines as they are now.
        model.ItemNameEditExit(model.ItemNameEdit);
        model.ItemStringEditExit(model.ItemStringEdit);
        EXPECT_EQ(copyOf(1)->Text, "Prefix") << killFocusFirst;
        EXPECT_EQ(copyOf(1)->Command, "AT@") << killFocusFirst;
        EXPECT_EQ(copyOf(2)->Text, "Reset") << killFocusFirst;
        EXPECT_EQ(copyOf(2)->Command, "Z\\r") << killFocusFirst;
        EXPECT_EQ(at->Command, "AT") << "nothing before Apply";
    }
    // Typed into the root, then a click elsewhere: the root keeps its name
    // and no other node takes it.
    model.RefreshFromMainForm();
    model.CmdTreeChange(copyOf(0));
    model.ItemNameEditChange("Renamed");
    model.ItemStringEditChange("X");
    model.CmdTreeChange(copyOf(3));
    model.ApplyBtnClick();
    EXPECT_EQ(main.Menu.NodeAt(0)->Text, "Root");
    EXPECT_EQ(main.Menu.NodeAt(0)->Command, "X");
    EXPECT_EQ(main.Menu.NodeAt(3)->Text, "Other");
    EXPECT_EQ(main.Menu.NodeAt(3)->Command, "");
}

TEST_F(ButtonsConfigModelTest, TheRootKeepsItsNameAndCannotBeDeleted)
{
    model.CmdTreeChange(copyOf(0));
    EXPECT_TRUE(model.ItemNameReadOnly);
    model.ItemNameEditExit("Renamed");
    EXPECT_EQ(copyOf(0)->Text, "Root");
    model.popDeleteClick();
    EXPECT_EQ(model.CmdTree.Count(), 4u);
}

TEST_F(ButtonsConfigModelTest, AddNumbersNewItemsForTheWholeRun)
{
    model.CmdTreeChange(copyOf(3));
    model.popAdd1Click();
    model.popAdd1Click();
    EXPECT_EQ(copyOf(3)->Children.size(), 2u);
    EXPECT_EQ(copyOf(4)->Text, "Item1");
    EXPECT_EQ(copyOf(5)->Text, "Item2");
    EXPECT_EQ(copyOf(5)->Command, "");
    model.RefreshFromMainForm();
    model.CmdTreeChange(copyOf(0));
    model.popAdd1Click();
    EXPECT_EQ(copyOf(4)->Text, "Item3");
    EXPECT_EQ(main.Menu.Count(), 4u);
}

// Add builds nothing that the next start would refuse to read.
TEST_F(ButtonsConfigModelTest, AddStopsAtTheDeepestLevelAConfigurationHolds)
{
    qalvo::test::RecordingDialogs dialogs;
    for (CommandNode* n = other; n->Level() < kMaxCommandTreeLevel;)
        n = main.Menu.AddChild(n, "n");
    model.RefreshFromMainForm();
    CommandNode* deepest = model.CmdTree.InOrder().back();
    ASSERT_EQ(deepest->Level(), kMaxCommandTreeLevel);
    model.CmdTreeChange(deepest);
    model.popAdd1Click();
    EXPECT_FALSE(deepest->HasChildren());
    ASSERT_EQ(dialogs.messages().size(), 1u);
    EXPECT_NE(dialogs.messages()[0].find("at most 64 levels"), std::string::npos) << dialogs.messages()[0];
    // One level up there is still room.
    model.CmdTreeChange(deepest->Parent);
    model.popAdd1Click();
    EXPECT_EQ(deepest->Parent->Children.size(), 2u);
    EXPECT_EQ(dialogs.messages().size(), 1u);

    model.ApplyBtnClick();
    LmxFile file;
    SaveCommandTree(file, main.Menu);
    CommandTree back;
    ASSERT_TRUE(LoadCommandTree(file, back));
    EXPECT_EQ(back.Count(), main.Menu.Count());
}

TEST_F(ButtonsConfigModelTest, DeletingClearsPointersIntoTheBranchAndRefreshesOnTheNextSelection)
{
    model.CmdTreeChange(copyOf(2));
    model.CmdTreeChange(copyOf(1));
    model.CmdTreeStartDrag();
    model.popDeleteClick();
    EXPECT_EQ(model.EditNode, nullptr);
    EXPECT_EQ(model.DragNode, nullptr);
    ASSERT_EQ(model.CmdTree.Count(), 2u);
    model.CmdTreeChange(copyOf(1));
    EXPECT_FALSE(model.NodeDeleted);
    EXPECT_EQ(model.EditNode, copyOf(1));
    EXPECT_EQ(model.ItemNameEdit, "Other");
}

TEST_F(ButtonsConfigModelTest, DropsFirstChildOrBeforeWithCtrl)
{
    // Without Ctrl: "Other" becomes the first child of "AT".
    model.CmdTreeChange(copyOf(3));
    model.CmdTreeStartDrag();
    EXPECT_TRUE(model.CmdTreeDragDrop(copyOf(1)));
    EXPECT_EQ(copyOf(2)->Text, "Other");
    EXPECT_EQ(copyOf(2)->Parent, copyOf(1));
    // With Ctrl: "Reset" moves before "AT".
    model.CmdTreeChange(copyOf(3));
    model.CmdTreeStartDrag();
    model.FormKeyDown(true);
    EXPECT_TRUE(model.CmdTreeDragDrop(copyOf(1)));
    EXPECT_EQ(copyOf(1)->Text, "Reset");
    EXPECT_EQ(copyOf(1)->Level(), 1);
    // Not before the root, and not into its own branch.
    model.CmdTreeChange(copyOf(1));
    model.CmdTreeStartDrag();
    EXPECT_FALSE(model.CmdTreeDragDrop(copyOf(0)));
    model.FormKeyUp();
    model.CmdTreeChange(copyOf(2));
    model.CmdTreeStartDrag();
    EXPECT_FALSE(model.CmdTreeDragDrop(copyOf(3)));
    EXPECT_EQ(model.CmdTree.Count(), 4u);
}

TEST(CommandTree, FullStringIsThePlainConcatenationFromTheRoot)
{
    CommandTree t;
    CommandNode* root = t.AddRoot("Root");
    CommandNode* at = t.AddChild(root, "AT");
    at->Command = "AT";
    CommandNode* z = t.AddChild(at, "Z");
    z->Command = "Z\\r";
    EXPECT_EQ(GetFullCommandString(z), "ATZ\\r");
    EXPECT_EQ(GetFullCommandString(root), "");
    EXPECT_EQ(t.AbsoluteIndex(z), 2);
}

// A tree far deeper than the stack allows recursion for is copied, walked
// and freed; the editor moves nothing deeper than a configuration may be.
TEST(CommandTree, DeepTreesAreWalkedWithoutRecursion)
{
    auto chain = [](size_t levels) {
        CommandTree t;
        CommandNode* n = t.AddRoot("Root");
        for (size_t i = 1; i < levels; ++i)
            n = t.AddChild(n, "n");
        return t;
    };
    {
        const CommandTree deep = chain(200000);
        const CommandTree copy = deep.Copy();
        EXPECT_EQ(copy.Count(), 200000u);
        EXPECT_EQ(copy.Depth(), 199999);
        EXPECT_EQ(copy.InOrder().back()->Level(), 199999);
    }
    CommandTree t = chain(kMaxCommandTreeLevel + 1);
    CommandNode* deepest = t.InOrder().back();
    CommandNode* other = t.AddChild(t.Roots()[0].get(), "Other");
    EXPECT_FALSE(t.MoveAsFirstChild(other, deepest));
    EXPECT_TRUE(t.MoveAsFirstChild(other, deepest->Parent));
    EXPECT_EQ(t.Depth(), kMaxCommandTreeLevel);
}

} // namespace
