/*
    VerticalRowList: a vertical list of rows of one height with a gap between them. It owns
    its rows. The height it needs is (row height + gap) times the number of rows; a list given
    less height squeezes its last rows and gaps.

    Owned by a VerticalRowListHolder, which scrolls it. Message thread only.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VerticalRowList : public juce::Component
{
public:
    VerticalRowList (int heightOfRow, int gapBetweenRows, int minimumWidthToUse);

    /** Appends a row, shown and owned by the list. Lay the list out afterwards. */
    void addRow (std::unique_ptr<juce::Component> row);
    void clearRows();

    int getNumRows() const noexcept { return rows.size(); }
    juce::Component* getRow (int index) const noexcept { return rows[index]; }
    int getRowHeight() const noexcept { return rowHeight; }
    int getRowGap() const noexcept { return rowGap; }
    int getMinimumWidth() const noexcept { return minimumWidth; }

    /** (row height + gap) times the number of rows. */
    int getHeightRequired() const noexcept { return (rowHeight + rowGap) * rows.size(); }

    /** Each row's bounds in a list of the given size: rows from the top, each as high as
        rowHeight and the gap after it as wide as rowGap, both cut to the height still free. */
    static juce::Array<juce::Rectangle<int>> layoutRows (int numRows, int width, int height, int rowHeight, int rowGap);

    void resized() override;

private:
    juce::OwnedArray<juce::Component> rows;
    int rowHeight;
    int rowGap;
    int minimumWidth;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VerticalRowList)
};
