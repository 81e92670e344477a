#include "VerticalRowListHolder.h"

VerticalRowListHolder::VerticalRowListHolder (int heightOfRow, int gapBetweenRows, int minimumWidthOfList)
    : list (heightOfRow, gapBetweenRows, minimumWidthOfList)
{
    viewport.setViewedComponent (&list, false);
    addAndMakeVisible (viewport);
}

void VerticalRowListHolder::resized()
{
    list.setSize (juce::jmax (getWidth(), list.getMinimumWidth()), list.getHeightRequired());
    viewport.setBounds (getLocalBounds());
}

void VerticalRowListHolder::scrollToBottomUnlessHovered()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Laid out first, so that the bottom scrolled to includes rows added just before.
    resized();

    // The viewport's own area is covered by its content and scroll bars, so hovering is
    // judged with its children: over the rows or a scroll bar, the reader's place is kept.
    if (!viewport.isMouseOver (true))
        viewport.setViewPositionProportionately (0.0, 1.0);

    resized();
}
