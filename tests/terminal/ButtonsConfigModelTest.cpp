#include "terminal/ButtonsConfigModel.h"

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
        *at->Command = "AT";
        leaf = main.Menu.AddChild(at, "Reset");
        *leaf->Command = "Z\\r";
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

TEST_F(ButtonsConfigModelTest, StringEditsAreSharedAtOnceNameEditsOnlyOnApply)
{
    model.CmdTreeChange(copyOf(2));
    model.CmdTreeMouseUp();
    EXPECT_EQ(model.ItemNameEdit, "Reset");
    EXPECT_FALSE(model.ItemNameReadOnly);
    EXPECT_EQ(model.FullStringEdit, "ATZ\\r");
    model.ItemNameEditEnter();
    model.ItemStringEditExit("I\\r");
    model.ItemNameEditExit("Info");
    EXPECT_EQ(model.FullStringEdit, "ATI\\r");
    // Cancel: nothing applied, yet the shared string changed.
    EXPECT_EQ(*leaf->Command, "I\\r");
    EXPECT_EQ(leaf->Text, "Reset");
    model.ApplyBtnClick();
    EXPECT_EQ(main.Menu.NodeAt(2)->Text, "Info");
}

TEST_F(ButtonsConfigModelTest, TheRootKeepsItsNameAndCannotBeDeleted)
{
    model.CmdTreeChange(copyOf(0));
    model.CmdTreeMouseUp();
    EXPECT_TRUE(model.ItemNameReadOnly);
    model.ItemNameEditEnter();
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
    EXPECT_EQ(*copyOf(5)->Command, "");
    model.RefreshFromMainForm();
    model.CmdTreeChange(copyOf(0));
    model.popAdd1Click();
    EXPECT_EQ(copyOf(4)->Text, "Item3");
    EXPECT_EQ(main.Menu.Count(), 4u);
}

TEST_F(ButtonsConfigModelTest, DeletingClearsPointersIntoTheBranchAndRefreshesOnTheNextSelection)
{
    model.CmdTreeChange(copyOf(2));
    model.ItemNameEditEnter();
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
    *at->Command = "AT";
    CommandNode* z = t.AddChild(at, "Z");
    *z->Command = "Z\\r";
    EXPECT_EQ(GetFullCommandString(z), "ATZ\\r");
    EXPECT_EQ(GetFullCommandString(root), "");
    EXPECT_EQ(t.AbsoluteIndex(z), 2);
}

} // namespace
