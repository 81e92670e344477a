/*
 * Tests a viewport that scrolls its content vertically with its own scroll bar. The fixture puts a
 * 245 x 95 viewport with a ViewportLAF under a parent and calls setUpVertical(). show() then sets
 * the size the content asks for and lays the viewport out again. The tests cover the holder and
 * content bounds, which bars show, scrolling by the own bar, keeping the position across a
 * relayout, the fraction helper at zero sizes and a holder too small to scroll.
 */
#include "VerticalViewport.h"
#include "ViewportLAF.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

using R = juce::Rectangle<int>;

namespace traywidgetstest
{
namespace
{
    class SizedContent : public Quorvane::Viewports::ContentBase
    {
    public:
        // The viewport reads the content's wanted size through this; tests change wanted before
        // each layout.
        std::pair<int, int> getSpaceRequired() override { return wanted; }
        std::pair<int, int> wanted{ 240, 25 };
    };

    class VerticalViewportTest : public WidgetTest
    {
    protected:
        VerticalViewportTest()
        {
            parent.setSize (245, 95);
            parent.addAndMakeVisible (viewport);
            viewport.setLookAndFeel (&lookAndFeel);
            viewport.setBounds (0, 0, 245, 95);
            viewport.setUpVertical();
        }

        ~VerticalViewportTest() override { viewport.setLookAndFeel (nullptr); }

        SizedContent& content() { return *viewport.getContent(); }

        void show (std::pair<int, int> wanted)
        {
            content().wanted = wanted;
            // resized() is called directly because the viewport's bounds stay the same, and
            // setBounds with unchanged bounds would not lay it out again.
            viewport.resized();
        }

        Partiscope::ViewportLAF lookAndFeel;
        juce::Component parent;
        Quorvane::Viewports::Vertical<SizedContent> viewport{ new SizedContent() };
    };

    TEST_F (VerticalViewportTest, FitsTheHolderToTheContentAndShowsTheBarOnlyOnOverflow)
    {
        struct Case
        {
            const char* name;
            std::pair<int, int> wanted;
            R holder;
            bool barVisible;
        };

        // Against 95 px, heights of 25 and 95 fit, so the holder fills the viewport and no bar
        // shows. 109 overflows, so the holder is 245 - 10 = 235 wide and 109 high. 300 x 200 loses
        // 10 px on each axis and becomes 290 x 190. The bar keeps (233, 3, 8, 89) whether shown or
        // not.
        const Case cases[] = {
            { "shorter than the viewport", { 240, 25 }, R (0, 0, 245, 95), false },
            { "exactly as high", { 240, 95 }, R (0, 0, 245, 95), false },
            { "taller: 10 px off for the bar", { 240, 109 }, R (0, 0, 235, 109), true },
            { "wider and taller: 10 px off for each bar", { 300, 200 }, R (0, 0, 290, 190), true },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            show (c.wanted);
            EXPECT_EQ (viewport.getHolder().getBounds(), c.holder);
            EXPECT_EQ (content().getBounds(), c.holder.withZeroOrigin());
            EXPECT_EQ (viewport.getVerticalBar().isVisible(), c.barVisible);
            EXPECT_EQ (viewport.getVerticalBar().getBounds(), R (233, 3, 8, 89));
            EXPECT_FALSE (viewport.getHorizontalBar().isVisible());
            EXPECT_FALSE (viewport.isVerticalScrollBarShown()) << "JUCE's own bar never shows";
        }
    }

    TEST_F (VerticalViewportTest, MovingTheOwnBarScrollsTheView)
    {
        show ({ 240, 109 });
        // 109 - 95 = 14 is the furthest the view can scroll. A synchronous notification moves the
        // view before the checks, and the holder moves 14 px up.
        viewport.getVerticalBar().setCurrentRangeStart (14.0, juce::sendNotificationSync);
        EXPECT_EQ (viewport.getViewPositionY(), 14);
        EXPECT_EQ (viewport.getHolder().getY(), -14);

        viewport.getVerticalBar().setCurrentRangeStart (0.0, juce::sendNotificationSync);
        EXPECT_EQ (viewport.getViewPositionY(), 0);
    }

    TEST_F (VerticalViewportTest, LayoutsNeverComeBackThroughTheBars)
    {
        show ({ 240, 109 });
        viewport.setViewPosition (0, 14);
        // After the content grows to 300, the bar is updated without its notification writing a
        // position back into the view.
        show ({ 240, 300 });
        settle();
        EXPECT_EQ (viewport.getViewPositionY(), 14) << "a relayout must not move the view";
        EXPECT_DOUBLE_EQ (viewport.getVerticalBar().getCurrentRangeStart(), 14.0);
    }

    TEST (ViewportFractions, AnEmptyHolderGivesZeroNotAnInfiniteFraction)
    {
        struct Case
        {
            const char* name;
            juce::Point<int> position;
            int w, h;
            juce::Point<float> expected;
        };

        // x is 10 / 100 and y is 20 / 200, so both are 0.1. A zero width or height gives 0 on that
        // axis where a plain division would give infinity or NaN.
        const Case cases[] = {
            { "normal", { 10, 20 }, 100, 200, { 0.1f, 0.1f } },
            { "no width", { 10, 20 }, 0, 200, { 0.0f, 0.1f } },
            { "no height", { 0, 0 }, 100, 0, { 0.0f, 0.0f } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto fraction = Quorvane::Viewports::getNormalisedViewPosition (c.position, c.w, c.h);
            EXPECT_TRUE (std::isfinite (fraction.x) && std::isfinite (fraction.y));
            EXPECT_FLOAT_EQ (fraction.x, c.expected.x);
            EXPECT_FLOAT_EQ (fraction.y, c.expected.y);
        }
    }

    TEST_F (VerticalViewportTest, ATinyHolderIgnoresBarMoves)
    {
        parent.setSize (245, 2);
        viewport.setBounds (0, 0, 245, 2);
        show ({ 240, 2 });
        ASSERT_LT (viewport.getHolder().getHeight(), 3);
        // The limits are widened by hand so that the bar itself does not clamp the move to 10. The
        // move then reaches the viewport, which still leaves the view at 0.
        viewport.getVerticalBar().setRangeLimits (0.0, 100.0, juce::dontSendNotification);
        viewport.getVerticalBar().setCurrentRangeStart (10.0, juce::sendNotificationSync);
        EXPECT_EQ (viewport.getViewPositionY(), 0);
    }

} // namespace
} // namespace traywidgetstest
