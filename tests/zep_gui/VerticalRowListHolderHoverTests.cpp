/*
 * Tests that VerticalRowListHolder keeps the viewport's scroll position when rows arrive while the
 * pointer is over the list, using a real window on the desktop. Rows of 20 with gaps of 4 take 24
 * pixels each. The local movePointerTo moves the pointer through the peer, and the lambda repeats
 * that until the window has been shown and the viewport reports the hover.
 */
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "TextRow.h"
#include "VerticalRowListHolder.h"

#include <gtest/gtest.h>

namespace
{
// Hovering is judged from the real pointer's position and the component that last had a
// pointer event, so both are moved.
void movePointerTo (juce::Component& component, juce::Point<int> localPosition)
{
    juce::Desktop::setMousePosition (component.localPointToGlobal (localPosition));

    auto* peer = component.getPeer();
    // An assertion failure returns from this helper at once, before a null peer is used.
    ASSERT_NE (peer, nullptr);
    // The peer's events take positions in its top-level component's coordinates, so the point is
    // mapped there from the holder.
    const auto inPeer = peer->getComponent().getLocalPoint (&component, localPosition).toFloat();
    // The empty modifier set makes this a plain move with no button held.
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, {},
                            juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation,
                            juce::Time::currentTimeMillis());
}
} // namespace

TEST (VerticalRowListHolderHover, APointerOverTheListKeepsItsPlace)
{
    // The pointer starts at the screen's origin and is put back there at the end, so no earlier
    // position counts as a hover.
    juce::Desktop::setMousePosition ({ 0, 0 });
    VerticalRowListHolder holder (20, 4, 0);
    guitest::TestWindow window (holder, 200, 100);
    auto& viewport = holder.getViewport();

    auto addRows = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
            holder.getList().addRow (std::make_unique<TextRow> ("row"));

        holder.scrollToBottomUnlessHovered();
    };

    addRows (10);
    // Ten rows of 24 make the list 240 high; unhovered, the view sits at its bottom.
    ASSERT_EQ (viewport.getViewPositionY(), 240 - viewport.getHeight()) << "not hovered: follows the newest row";

    // The window takes pointer events once the windowing system has shown it.
    auto hoverAfterScrollingTo = [&] (int y)
    {
        viewport.setViewPosition (0, y);
        // repeated until the viewport, counting its children, says the pointer is over it.
        return quorvanetest::runMessageLoopUntil ([&]
                                                  {
                                                      movePointerTo (holder, { 50, 50 });
                                                      return viewport.isMouseOver (true); });
    };

    ASSERT_TRUE (hoverAfterScrollingTo (0));
    addRows (2);
    EXPECT_EQ (viewport.getViewPositionY(), 0) << "hovered: the reader's place is kept";
    // Twelve rows of 24 give 288: the layout is redone even though the scroll stays put.
    EXPECT_EQ (holder.getList().getHeight(), 288) << "laid out again all the same";

    juce::Desktop::setMousePosition ({ 0, 0 });
}
