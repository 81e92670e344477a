/*
 * Tests how ChildItem turns a ValueTree node into rows and how Editor lays out its root item.
 * ChildItem lists children in runs of one type, ending a run longer than six with a
 * PaginationButton, and gives some property names no row. It lays properties and children out in
 * 25-pixel rows spaced 28 apart and shrinks to its title line when collapsed. It rebuilds when
 * children change on the message thread. The helpers build a Parent node of given child types and
 * flatten an item's rows into strings.
 */
#include "Editor.h"
#include "PaginationButton.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Zepsonic::ValueTreeUI;

namespace
{
juce::ValueTree nodeWithChildren (const juce::StringArray& childTypes)
{
    juce::ValueTree node ("Parent");
    node.setProperty ("Title", "x", nullptr);

    for (const auto& type : childTypes)
        node.appendChild (juce::ValueTree (juce::Identifier (type)), nullptr);

    return node;
}

/** "Type" per child row, "more" for a "Load more..." row. */
juce::StringArray childRowsOf (const ChildItem& item)
{
    juce::StringArray rows;

    for (int i = 0; i < item.getNumChildItems(); ++i)
    {
        if (auto* child = dynamic_cast<ChildItem*> (item.getChildItem (i)))
            rows.add (child->getTree().getType().toString());
        else if (dynamic_cast<PaginationButton*> (item.getChildItem (i)) != nullptr)
            rows.add ("more");
    }

    return rows;
}

juce::StringArray propertyRowsOf (const ChildItem& item)
{
    juce::StringArray names;

    for (int i = 0; i < item.getNumPropertyItems(); ++i)
        names.add (item.getPropertyItem (i)->getPropertyName().toString());

    return names;
}
} // namespace

TEST (ChildItem, ListsChildrenInRunsOfOneType)
{
    struct Case
    {
        const char* name;
        juce::StringArray childTypes;
        juce::StringArray expectedRows;
    };

    // A seventh child of one type becomes a "more" row and nothing after it is listed, not even
    // the B. A run of six is listed in full, and a change of type starts a new count.
    const Case cases[] = {
        { "six of one type", { "A", "A", "A", "A", "A", "A" }, { "A", "A", "A", "A", "A", "A" } },
        { "seven of one type, then another", { "A", "A", "A", "A", "A", "A", "A", "B" }, { "A", "A", "A", "A", "A", "A", "more" } },
        { "a change of type restarts the run", { "A", "A", "B", "A" }, { "A", "A", "B", "A" } },
        { "runs of six apart", { "A", "A", "A", "A", "A", "A", "B", "A", "A" }, { "A", "A", "A", "A", "A", "A", "B", "A", "A" } },
    };

    for (const auto& c : cases)
    {
        ChildItem item (nodeWithChildren (c.childTypes), 0);
        EXPECT_EQ (childRowsOf (item), c.expectedRows) << c.name;

        // Each row, the "more" row included, sits one level below the depth-0 item.
        for (int i = 0; i < item.getNumChildItems(); ++i)
            EXPECT_EQ (item.getChildItem (i)->getDepth(), 1) << c.name;
    }
}

TEST (ChildItem, HiddenPropertiesGetNoRows)
{
    juce::ValueTree node ("Node");

    for (auto name : { "Uuid", "M", "Shown", "L", "X" })
        node.setProperty (name, 1, nullptr);

    // Of these five names only Shown and X get property rows; Uuid, M and L get none.
    ChildItem item (node, 0);
    EXPECT_EQ (propertyRowsOf (item), juce::StringArray ({ "Shown", "X" }));
}

TEST (ChildItem, OnePropertyAndNoChildrenIsOneLine)
{
    juce::ValueTree node ("Single");
    node.setProperty ("Value", 3, nullptr);

    ChildItem item (node, 0);
    item.setSize (300, item.getHeightRequired());

    EXPECT_FALSE (item.getExpandButton().isVisible());
    EXPECT_EQ (item.getHeightRequired(), 25);
    // With one property and no children, the property shares the single 25-pixel line. At width
    // 300 it starts at x 28 (width 272) and the title area at x 33 (width 267), and the expand
    // button stays hidden.
    EXPECT_EQ (item.getPropertyItem (0)->getBounds(), juce::Rectangle<int> (28, 0, 272, 25)) << "shares the title line";
    EXPECT_EQ (item.getTitleArea(), juce::Rectangle<int> (33, 0, 267, 25));
}

TEST (ChildItem, HeightAndLayoutExpandedAndCollapsed)
{
    // Root (depth 0, open) with three properties and two children (depth 1, open), one of
    // which holds a grandchild (depth 2, closed).
    auto node = nodeWithChildren ({ "Leaf", "Branch" });
    node.setProperty ("Second", 2, nullptr);
    node.setProperty ("Third", 3, nullptr);
    node.getChild (1).appendChild (juce::ValueTree ("Twig"), nullptr);

    ChildItem item (node, 0);
    EXPECT_TRUE (item.isExpanded());
    ASSERT_TRUE (item.getExpandButton().isVisible());

    // 25 + 28 x 2 more properties + (Leaf 25 + 3) + (Branch 25 + Twig 25 + 3, + 3)
    EXPECT_EQ (item.getHeightRequired(), 25 + 56 + 28 + 56);

    item.setSize (300, item.getHeightRequired());
    // Expanded, the button sits at x 33 and the title area starts 28 further, at x 61. The second
    // property gets its own line at y 28, and rows follow every 28 pixels: child 0 at y 84 after
    // the third property at 56, then child 1 at 112. Child 1 is 53 high for Branch and its closed
    // Twig, ending at 165, the height required.
    EXPECT_EQ (item.getExpandButton().getBounds(), juce::Rectangle<int> (33, 5, 18, 15));
    EXPECT_EQ (item.getTitleArea(), juce::Rectangle<int> (61, 0, 239, 25));
    EXPECT_EQ (item.getPropertyItem (1)->getBounds(), juce::Rectangle<int> (28, 28, 272, 25));
    EXPECT_EQ (item.getChildItem (0)->getBounds(), juce::Rectangle<int> (28, 84, 272, 25));
    EXPECT_EQ (item.getChildItem (1)->getBounds(), juce::Rectangle<int> (28, 112, 272, 53));

    item.getExpandButton().triggerClick();
    quorvanetest::runMessageLoopFor (10);
    // Collapsed, only the title line remains: the first property keeps its row there and the
    // others get empty bounds.
    EXPECT_FALSE (item.isExpanded());
    EXPECT_EQ (item.getHeightRequired(), 25);
    item.setSize (300, 25);
    EXPECT_EQ (item.getPropertyItem (0)->getHeight(), 25) << "the first property stays on the title line";
    EXPECT_TRUE (item.getPropertyItem (1)->getBounds().isEmpty());
    EXPECT_TRUE (item.getChildItem (1)->getBounds().isEmpty());
}

TEST (ChildItem, RebuildsOnStructuralChangesMadeOnTheMessageThreadOnly)
{
    auto node = nodeWithChildren ({ "A" });
    ChildItem item (node, 0);

    node.appendChild (juce::ValueTree ("B"), nullptr);
    EXPECT_EQ (childRowsOf (item), juce::StringArray ({ "A", "B" }));

    node.moveChild (0, 1, nullptr);
    EXPECT_EQ (childRowsOf (item), juce::StringArray ({ "B", "A" }));

    node.removeChild (0, nullptr);
    EXPECT_EQ (childRowsOf (item), juce::StringArray ({ "A" }));

    // A change made on another thread does not reach the rows, checked right after join without
    // pumping the message loop.
    std::thread other ([&]
                       { node.appendChild (juce::ValueTree ("C"), nullptr); });
    other.join();
    EXPECT_EQ (childRowsOf (item), juce::StringArray ({ "A" }));
}

TEST (Editor, ShowsTheRootRowAcrossItsWidthAndRelaysOutOnExpand)
{
    Editor editor;
    editor.setSize (400, 300);
    // An invalid tree leaves the editor with no root item.
    editor.setTree ({});
    EXPECT_EQ (editor.getRootItem(), nullptr);

    auto node = nodeWithChildren ({ "A", "B" });
    node.getChild (0).appendChild (juce::ValueTree ("Inner"), nullptr);
    node.getChild (0).getChild (0).appendChild (juce::ValueTree ("Innermost"), nullptr);
    editor.setTree (node);

    auto* root = editor.getRootItem();
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getBounds(), juce::Rectangle<int> (0, 0, 400, root->getHeightRequired()));

    auto* inner = dynamic_cast<ChildItem*> (root->getChildItem (0)->getChildItem (0));
    ASSERT_NE (inner, nullptr);
    EXPECT_EQ (inner->getDepth(), 2);
    EXPECT_FALSE (inner->isExpanded()) << "rows below depth 1 start closed";

    // Inner is closed at 25 high. Opening it adds Innermost's 25-pixel row and the 3-pixel gap, so
    // the root grows by 28 once the click has run through the message loop.
    const auto before = root->getHeight();
    inner->getExpandButton().triggerClick();
    quorvanetest::runMessageLoopFor (10);
    EXPECT_EQ (root->getHeight(), before + 28) << "the whole tree is laid out again";
}

TEST (PaginationButton, ReadsLoadMore)
{
    auto node = nodeWithChildren ({ "A", "A", "A", "A", "A", "A", "A" });
    // Given the first child left unlisted, the parent and depth 1, the button is one 28-pixel row
    // whose outline starts at x 28, leaving the area to its left transparent.
    PaginationButton button (node.getChild (6), node, 1);
    button.setSize (200, 28);

    EXPECT_EQ (button.getHeightRequired(), 28);
    EXPECT_EQ (button.getFirstChildNotListed(), node.getChild (6));

    const auto image = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (image.getPixelAt (28, 10), juce::Colours::white) << "the outline's left edge";
    EXPECT_EQ (image.getPixelAt (10, 10).getAlpha(), 0) << "nothing left of the outline";
}
