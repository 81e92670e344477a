/*
 * Tests the vertical row list: the static layout of rows, the holder's sizing of the list and its
 * scroll to the newest row, and how a TextRow paints its text and highlight. The layout table
 * compares whole rectangles, while the holder test checks the list's size, one row's bounds and
 * the view position.
 */
#include "GuiTestSupport.h"
#include "TextRow.h"
#include "VerticalRowListHolder.h"

#include <gtest/gtest.h>

#include <vector>

TEST (VerticalRowList, LayoutTable)
{
    struct Case
    {
        const char* name;
        int numRows, height, rowHeight, rowGap;
        std::vector<juce::Rectangle<int>> expected;
    };

    // Rows are stacked rowHeight + rowGap apart at the given width of 30, and both a row's top and
    // its bottom stop at the height: with height 50 the third row starts at 48 and keeps 2 pixels;
    // with height 10 the second row starts at 10, not 24, with none.
    const Case cases[] = {
        { "room for all", 2, 100, 20, 4, { { 0, 0, 30, 20 }, { 0, 24, 30, 20 } } },
        { "the last row squeezed, its gap gone", 3, 50, 20, 4, { { 0, 0, 30, 20 }, { 0, 24, 30, 20 }, { 0, 48, 30, 2 } } },
        { "no height left", 2, 10, 20, 4, { { 0, 0, 30, 10 }, { 0, 10, 30, 0 } } },
        { "no rows", 0, 50, 20, 4, {} },
    };

    for (const auto& c : cases)
    {
        const auto rows = VerticalRowList::layoutRows (c.numRows, 30, c.height, c.rowHeight, c.rowGap);
        // Copying into a vector makes the comparison cover the count and order of the rectangles.
        EXPECT_EQ (std::vector<juce::Rectangle<int>> (rows.begin(), rows.end()), c.expected) << c.name;
    }
}

TEST (VerticalRowList, HolderSizesTheListAndFollowsTheNewestRow)
{
    VerticalRowListHolder holder (20, 4, 150);
    holder.setSize (100, 100);

    for (int i = 0; i < 10; ++i)
        holder.getList().addRow (std::make_unique<TextRow> ("row " + juce::String (i)));

    holder.scrollToBottomUnlessHovered();

    auto& list = holder.getList();
    // Ten rows of 20 plus a gap of 4 each make 240.
    EXPECT_EQ (list.getHeight(), 240);
    // The holder is only 100 wide, but the list is kept at the 150 given when the holder was made.
    EXPECT_EQ (list.getWidth(), 150) << "never narrower than its minimum width";
    // Row 9 starts at 9 x 24 = 216.
    EXPECT_EQ (list.getRow (9)->getBounds(), juce::Rectangle<int> (0, 216, 150, 20));

    EXPECT_EQ (holder.getViewport().getViewPositionY(), 240 - holder.getViewport().getHeight())
        << "scrolled to the bottom: content height less the viewport's height";
    EXPECT_EQ (holder.getViewport().getViewPositionX(), 0);
}

TEST (TextRow, PaintsItsTextAndHighlight)
{
    TextRow row ("Hello");
    row.setSize (120, 20);

    const auto plain = guitest::render (row);
    // A tolerance of 60 also counts the anti-aliased edges of the glyphs.
    EXPECT_GT (guitest::countPixels (plain, juce::Colours::white, 60), 10) << "white text";
    // x = 118 lies right of the short text, where only a background would show.
    EXPECT_TRUE (guitest::near (plain.getPixelAt (118, 10), juce::Colours::transparentBlack)) << "nothing behind it";

    row.setHighlighted (true);
    const auto highlighted = guitest::render (row);
    EXPECT_TRUE (guitest::near (highlighted.getPixelAt (118, 10), juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x1a))));
}
