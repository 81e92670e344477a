/*
 * Owns rows and stacks them top to bottom; addRow shows each row it takes, and resized sets every
 * row to the bounds layoutRows computes for the current size.
 */
#include "VerticalRowList.h"

VerticalRowList::VerticalRowList (int heightOfRow, int gapBetweenRows, int minimumWidthToUse)
    : rowHeight (heightOfRow),
      rowGap (gapBetweenRows),
      minimumWidth (minimumWidthToUse)
{
}

void VerticalRowList::addRow (std::unique_ptr<juce::Component> row)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (row == nullptr)
        return;

    addAndMakeVisible (*row);
    rows.add (row.release());
}

void VerticalRowList::clearRows()
{
    JUCE_ASSERT_MESSAGE_THREAD
    rows.clear();
}

juce::Array<juce::Rectangle<int>> VerticalRowList::layoutRows (int numRows, int width, int height, int heightOfRow, int gap)
{
    juce::Array<juce::Rectangle<int>> bounds;
    int y = 0;
    int free = height;

    for (int i = 0; i < numRows; ++i)
    {
        // Each row and gap is cut to the height still free; with height 50, row 20 and gap 10 the
        // rows sit at y 0 and 30, the gap after the second is cut to 0, and a third lands at 50
        // with height 0.
        const auto h = juce::jmin (heightOfRow, free);
        const auto gapHere = juce::jmin (gap, free - h);
        bounds.add ({ 0, y, width, h });
        y += h + gapHere;
        free -= h + gapHere;
    }

    return bounds;
}

void VerticalRowList::resized()
{
    const auto bounds = layoutRows (rows.size(), getWidth(), getHeight(), rowHeight, rowGap);

    for (int i = 0; i < rows.size(); ++i)
        rows.getUnchecked (i)->setBounds (bounds.getReference (i));
}
