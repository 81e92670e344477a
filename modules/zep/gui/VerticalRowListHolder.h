/*
    VerticalRowListHolder: a VerticalRowList inside a viewport that can follow the newest row
    unless the pointer is over it.

    Owned by its parent component. Message thread only.
*/

#pragma once

#include "VerticalRowList.h"

class VerticalRowListHolder : public juce::Component
{
public:
    VerticalRowListHolder (int heightOfRow, int gapBetweenRows, int minimumWidthOfList);

    VerticalRowList& getList() noexcept { return list; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    /** Lays the list out for its rows, then scrolls to its bottom-left end unless the pointer
        is over the viewport, its rows or its scroll bars. Call it after adding rows. */
    void scrollToBottomUnlessHovered();

    void resized() override;

private:
    VerticalRowList list;
    juce::Viewport viewport;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VerticalRowListHolder)
};
