/*
 * Tests for the value tree inspector: tree items that mirror a juce::ValueTree, their property
 * summary, the editable property rows and the two-pane component that joins them. The tests show
 * tree changes reaching the items only after the message loop runs, so each test lets the loop run
 * before checking. The fixture gives each test a fresh tree, a root item whose callback records
 * the type of each chosen node, and a view holding that item.
 */
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "ValueTreeDebugComponent.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// Only First has a child (Deep), so First can be opened and Second cannot.
juce::ValueTree makeTree()
{
    juce::ValueTree root ("Root");
    root.setProperty ("name", "hub", nullptr);
    root.setProperty ("Uuid", "1234", nullptr);
    root.appendChild (juce::ValueTree ("First"), nullptr);
    root.appendChild (juce::ValueTree ("Second"), nullptr);
    root.getChild (0).appendChild (juce::ValueTree ("Deep"), nullptr);
    return root;
}

// Returns the unique names of the direct sub-items in order, so the tests can compare them with
// the node types they expect.
juce::StringArray subItemNames (juce::TreeViewItem& item)
{
    juce::StringArray names;

    for (int i = 0; i < item.getNumSubItems(); ++i)
        names.add (item.getSubItem (i)->getUniqueName());

    return names;
}

struct InspectorTest : public ::testing::Test
{
    InspectorTest()
    {
        // The callback stores only the chosen node's type, so the tests compare `chosen` against
        // type names.
        root = std::make_unique<VTViewItem> (tree, [this] (juce::ValueTree node)
                                             { chosen.add (node.getType().toString()); });
        view.setRootItem (root.get());
        view.setSize (300, 300);
    }

    // Members are destroyed in reverse order, so `root` is freed before `view`; clearing the root
    // item first keeps the view from holding a freed item.
    ~InspectorTest() override { view.setRootItem (nullptr); }

    // Lets queued tree updates run before the test checks the items.
    void settle() { quorvanetest::runMessageLoopFor (30); }

    juce::ValueTree tree = makeTree();
    juce::StringArray chosen;
    juce::TreeView view;
    std::unique_ptr<VTViewItem> root;
};
} // namespace

TEST (VTViewItemSummary, Table)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, juce::var>> properties;
        juce::String expected;
    };

    // Entries are joined by ";   " and Uuid is left out, but the separator after the entry before
    // it stays: {a:1, Uuid} gives "a: 1;   ", and Uuid first gives no leading separator.
    const Case cases[] = {
        { "no properties", {}, "" },
        { "two properties", { { "a", 1 }, { "b", "x" } }, "a: 1;   b: x" },
        { "only Uuid", { { "Uuid", "u" } }, "" },
        { "Uuid last keeps the separator", { { "a", 1 }, { "Uuid", "u" } }, "a: 1;   " },
        { "Uuid first", { { "Uuid", "u" }, { "a", 2.5 } }, "a: 2.5" },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree node ("Node");

        for (const auto& [name, value] : c.properties)
            node.setProperty (name, value, nullptr);

        EXPECT_EQ (VTViewItem::buildPropertySummary (node), c.expected) << c.name;
    }
}

TEST_F (InspectorTest, ItemsMirrorTheTreeAndFollowItsChanges)
{
    EXPECT_EQ (root->getUniqueName(), "Root");
    EXPECT_EQ (subItemNames (*root), juce::StringArray ({ "First", "Second" }));
    EXPECT_TRUE (root->getSubItem (0)->mightContainSubItems());
    EXPECT_FALSE (root->getSubItem (1)->mightContainSubItems()) << "no children, no open/close button";

    // Inserting at index 1 puts Middle between First and Second; Below lands after Deep.
    tree.addChild (juce::ValueTree ("Middle"), 1, nullptr);
    tree.getChild (0).appendChild (juce::ValueTree ("Below"), nullptr);
    EXPECT_EQ (root->getNumSubItems(), 2) << "changes are applied on the message loop";
    settle();
    EXPECT_EQ (subItemNames (*root), juce::StringArray ({ "First", "Middle", "Second" }));
    EXPECT_EQ (subItemNames (*root->getSubItem (0)), juce::StringArray ({ "Deep", "Below" }));

    tree.removeChild (0, nullptr);
    settle();
    EXPECT_EQ (subItemNames (*root), juce::StringArray ({ "Middle", "Second" }));
}

TEST_F (InspectorTest, ChangesQueuedTogetherLeaveTheRightItems)
{
    // Passing is added and removed before the queued addition runs, so that addition must leave no
    // item; only Second should remain once First is removed.
    juce::ValueTree passing ("Passing");
    tree.appendChild (passing, nullptr);
    tree.removeChild (passing, nullptr); // gone before the queued addition runs
    tree.removeChild (0, nullptr);
    settle();

    EXPECT_EQ (subItemNames (*root), juce::StringArray ({ "Second" }));
}

TEST_F (InspectorTest, ChangesFromAnotherThreadArePostedAndAGoneItemIgnoresThem)
{
    // The join makes sure both changes are made before the loop runs the updates they queued.
    std::thread other ([&]
                       {
                           tree.appendChild (juce::ValueTree ("FromElsewhere"), nullptr);
                           tree.setProperty ("name", "changed", nullptr); });
    other.join();
    settle();
    EXPECT_EQ (subItemNames (*root), juce::StringArray ({ "First", "Second", "FromElsewhere" }));

    // Updates are queued and then the item is destroyed before the loop runs; the test passes if
    // those updates run without touching the freed item.
    tree.appendChild (juce::ValueTree ("Late"), nullptr);
    tree.setProperty ("name", "later", nullptr);
    view.setRootItem (nullptr);
    root.reset();
    settle();
    SUCCEED() << "the queued updates found their item gone";
}

TEST_F (InspectorTest, ClickingAndSelectingChooseTheNode)
{
    auto* second = root->getSubItem (1);
    // A left click reports its own node to the callback.
    second->itemClicked (guitest::mouseEventOn (view, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    EXPECT_EQ (chosen, juce::StringArray ({ "Second" }));

    chosen.clear();
    // Selecting an item chooses its node, but deselecting chooses nothing.
    root->getSubItem (0)->setSelected (true, true);
    EXPECT_EQ (chosen, juce::StringArray ({ "First" }));

    chosen.clear();
    root->getSubItem (0)->setSelected (false, true);
    EXPECT_TRUE (chosen.isEmpty()) << "losing the selection chooses nothing";
}

TEST (PropertyTextPanel, FieldsShowTheNodeAndReturnStoresText)
{
    juce::ValueTree node ("Node");
    node.setProperty ("count", 5, nullptr);
    node.setProperty ("label", "five", nullptr);

    PropertyTextPanel panel;
    panel.setSize (200, 100);
    panel.setTree (node);

    auto& rows = panel.getRows();
    ASSERT_EQ (rows.getNumRows(), 2);
    EXPECT_EQ (rows.getNames(), juce::StringArray ({ "count", "label" }));
    EXPECT_EQ (rows.getEditor (0)->getText(), "5");
    // Two rows of 15 give 30; row 1's editor starts at y 15, to the right of the name column, and
    // fills the rest of the 200 width.
    EXPECT_EQ (rows.getHeightRequired(), 30);
    EXPECT_EQ (rows.getEditor (1)->getBounds(), juce::Rectangle<int> (rows.getNameColumnWidth(), 15, 200 - rows.getNameColumnWidth(), 15));

    rows.getEditor (0)->setText ("12", false);
    // Return writes the editor text back as a string, even though the old value was a number.
    rows.getEditor (0)->onReturnKey();
    EXPECT_TRUE (node["count"].isString()) << "stored as text, not converted to the old type";
    EXPECT_EQ (node["count"], juce::var ("12"));

    node.setProperty ("label", "changed", nullptr);
    node.setProperty ("added", true, nullptr);
    // After outside changes and a loop run, the new property is added as a last row and the
    // existing editor shows the new text.
    quorvanetest::runMessageLoopFor (30);
    EXPECT_EQ (rows.getNames(), juce::StringArray ({ "count", "label", "added" }));
    EXPECT_EQ (rows.getEditor (1)->getText(), "changed");
}

TEST (ValueTreeDebugComponent, LaysOutBothHalvesAndMovesThePanelToTheChosenNode)
{
    auto tree = makeTree();
    ValueTreeDebugComponent inspector (tree);
    inspector.setSize (301, 200);

    // With width 301 there are 2-pixel margins and a 4-pixel gap, leaving 293: the tree gets 146
    // and the panel 147, from x 152 to 299.
    EXPECT_EQ (inspector.getTreeView().getBounds(), juce::Rectangle<int> (2, 2, 146, 196));
    EXPECT_EQ (inspector.getPanel().getBounds(), juce::Rectangle<int> (152, 2, 147, 196));
    EXPECT_EQ (inspector.getPanel().getTree(), tree);

    juce::StringArray told;
    inspector.onTreeChosen = [&] (juce::ValueTree node)
    { told.add (node.getType().toString()); };

    inspector.getTreeView().getRootItem()->getSubItem (1)->setSelected (true, true);
    EXPECT_EQ (inspector.getPanel().getTree(), tree.getChild (1));
    EXPECT_EQ (told, juce::StringArray ({ "Second" }));

    // When the margins use up all the space, both widths and heights stop at 0 and the panel
    // starts at x 4.
    inspector.setSize (4, 4);
    EXPECT_EQ (inspector.getTreeView().getBounds(), juce::Rectangle<int> (2, 2, 0, 0));
    EXPECT_EQ (inspector.getPanel().getBounds(), juce::Rectangle<int> (4, 2, 0, 0));
}
