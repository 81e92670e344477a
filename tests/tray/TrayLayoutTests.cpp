// The popup's layout and button drawing areas as plain numbers, the configuration labels, and
// the Quit button without a running application. No display needed.

#include "MoreButton.h"
#include "PaintTrayButton.h"
#include "PortConfigurationList.h"
#include "SystemTrayContent.h"
#include "SystemTrayQuitButton.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace Quorvane;

// Only the list's height follows the popup's height: it is height - 115 (198 gives 83, 248 gives
// 133), everything under it moves down by the same amount, and Quit keeps its top 34 pixels above
// the bottom (198 - 34 = 164).
TEST (TrayLayout, PopupContentLaysOutTitleListLinesAndButtonsAndGrowsDownwards)
{
    using R = juce::Rectangle<int>;

    struct Case
    {
        int width, height;
        R title, list, moreArea, moreButton, quitButton;
        // The separators' heights: the list's top, then the More area's top and its bottom.
        int lineYs[3];
    };

    // At height 100 the list shrinks to nothing and the More area takes what is left between y 27
    // and 11 pixels above Quit (100 - 34 - 11 - 27 = 28).
    const Case cases[] = {
        { 212, 198, { 15, 11, 182, 16 }, { 9, 37, 194, 83 }, { 15, 120, 182, 33 }, { 0, 125, 212, 23 }, { 0, 164, 212, 23 }, { 37, 120, 153 } },
        { 212, 248, { 15, 11, 182, 16 }, { 9, 37, 194, 133 }, { 15, 170, 182, 33 }, { 0, 175, 212, 23 }, { 0, 214, 212, 23 }, { 37, 170, 203 } },
        { 212, 203, { 15, 11, 182, 16 }, { 9, 37, 194, 88 }, { 15, 125, 182, 33 }, { 0, 130, 212, 23 }, { 0, 169, 212, 23 }, { 37, 125, 158 } },
        // Too short for everything: the More area gets what is left, the list no height.
        { 212, 100, { 15, 11, 182, 16 }, { 9, 27, 194, 0 }, { 15, 27, 182, 28 }, { 0, 32, 212, 23 }, { 0, 66, 212, 23 }, { 27, 27, 55 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        const auto layout = SystemTrayContent::computeLayout (c.width, c.height);

        EXPECT_EQ (layout.titleArea, c.title);
        EXPECT_EQ (layout.list, c.list);
        EXPECT_EQ (layout.moreArea, c.moreArea);
        EXPECT_EQ (layout.moreButton, c.moreButton);
        EXPECT_EQ (layout.quitButton, c.quitButton);

        for (size_t i = 0; i < 3; ++i)
        {
            // Each separator is horizontal and inset 15 pixels from either side, so it ends at
            // width - 15 (197 for 212).
            EXPECT_EQ (layout.separators[i].getStart(), juce::Point<float> (15.0f, (float) c.lineYs[i]));
            EXPECT_EQ (layout.separators[i].getEnd(), juce::Point<float> ((float) c.width - 15.0f, (float) c.lineYs[i]));
        }
    }
}

// The drawing area is the bounds inset 7 pixels at the sides and 1 at top and bottom (212x23 gives
// 198x21 at 7, 1), never below zero size; the chevron box ends on the area's right edge (190 + 15
// = 205 = 7 + 198) and narrows with it.
TEST (TrayLayout, ButtonsDrawInsideTheirInsetAreaWithTheChevronAtTheRight)
{
    using R = juce::Rectangle<float>;

    struct Case
    {
        R bounds, area, chevron;
    };

    const Case cases[] = {
        { { 0, 0, 212, 23 }, { 7, 1, 198, 21 }, { 190, 7, 15, 9 } },
        { { 0, 0, 20, 10 }, { 7, 1, 6, 8 }, { 7, 7, 6, 0 } },
        { { 0, 0, 10, 1 }, { 7, 1, 0, 0 }, { 7, 7, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bounds.toString());
        const auto area = getTrayButtonArea (c.bounds);
        EXPECT_EQ (area, c.area);
        EXPECT_EQ (MoreButton::getChevronBox (area), c.chevron);
    }
}

TEST (TrayLayout, ConfigurationLabelsNameProductInstancesAndPortsPerInstance)
{
    // The first number is the count passed in; the second comes from the product looked up by
    // name.
    EXPECT_EQ (getConfigurationLabel (findProductByName ("Partiscope Micro"), 4), "Partiscope Micro (4x4 Ports)");
    EXPECT_EQ (getConfigurationLabel (findProductByName ("Partiscope"), 1), "Partiscope (1x32 Ports)");
}

TEST (TrayLayout, QuitButtonBuiltWithoutARunningApplicationIgnoresClicks)
{
    // The test is about a button built while no application object exists, so it stops if one
    // does.
    ASSERT_EQ (juce::JUCEApplicationBase::getInstance(), nullptr);

    SystemTrayQuitButton button;
    EXPECT_EQ (button.getName(), "Quit");
    ASSERT_TRUE (button.onClick != nullptr);

    // triggerClick delivers its click through the message queue, so the short message loop runs
    // before checking that no stop message went out.
    button.onClick();
    button.triggerClick();
    quorvanetest::runMessageLoopFor (20);
    EXPECT_FALSE (juce::MessageManager::getInstance()->hasStopMessageBeenSent());
}
