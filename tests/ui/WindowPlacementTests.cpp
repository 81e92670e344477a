/*
 * Pins WindowPlacement's arithmetic: centring a size in an optional area, deciding when a stored
 * position needs repair, and choosing the user area for a main window but the total area for a new
 * stored entry. Each test is a table of named cases run under SCOPED_TRACE, so a failure names its
 * case.
 */
#include "WindowPlacement.h"

#include <gtest/gtest.h>

using Zepsonic::WindowPlacement;

TEST (WindowPlacement, CentresSizesInAreasWithHalvesTruncatedTowardZero)
{
    struct Case
    {
        const char* name;
        std::optional<juce::Rectangle<int>> area;
        int width, height;
        juce::Rectangle<int> expected;
    };

    // Each expected origin is the area's origin plus half the leftover space with the fraction
    // dropped. For example, 25 + (1415 - 700) / 2 = 25 + 357 gives 382; -5 + (11 - 3) / 2 gives
    // -1; and (800 - 1000) / 2 gives -100 for an oversized window. With no area, the size is
    // placed at the origin.
    const Case cases[] = {
        { "settings bounds on a 2560x1440 user area below a menu bar", juce::Rectangle<int> (0, 25, 2560, 1415), 800, 700, { 880, 382, 800, 700 } },
        { "600x400 window on 1920x1080 at the origin", juce::Rectangle<int> (0, 0, 1920, 1080), 600, 400, { 660, 340, 600, 400 } },
        { "tray's 0x0 window names the display centre", juce::Rectangle<int> (0, 0, 1920, 1080), 0, 0, { 960, 540, 0, 0 } },
        { "odd sizes drop their half pixel", juce::Rectangle<int> (0, 0, 1921, 1081), 601, 401, { 660, 340, 601, 401 } },
        { "display left of the main one", juce::Rectangle<int> (-1920, 0, 1920, 1080), 600, 400, { -1260, 340, 600, 400 } },
        { "negative origin with odd sizes", juce::Rectangle<int> (-5, -5, 11, 11), 3, 3, { -1, -1, 3, 3 } },
        { "window larger than the area", juce::Rectangle<int> (0, 0, 800, 600), 1000, 700, { -100, -50, 1000, 700 } },
        { "no display: at the origin", std::nullopt, 800, 700, { 0, 0, 800, 700 } },
        { "no display, empty size", std::nullopt, 0, 0, { 0, 0, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (WindowPlacement::centredInOrAtOrigin (c.area, c.width, c.height), c.expected);
    }
}

TEST (WindowPlacement, StoredPositionsNarrowerThanTwoPixelsNeedRepair)
{
    struct Case
    {
        const char* stored;
        bool needsRepair;
    };

    // Only a width below 2 needs repair; text that does not parse to four numbers gives width 0. A
    // height of 0 with a good width is kept.
    const Case cases[] = {
        { "", true },
        { "garbage", true },
        { "10 20", true },
        { "0 0 0 0", true },
        { "5 5 1 100", true },
        { "5 5 -40 100", true },
        { "5 5 2 100", false },
        { "10 20 300 200", false },
        { "-1200 40 600 0", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        EXPECT_EQ (WindowPlacement::needsRepair (juce::Rectangle<int>::fromString (c.stored)), c.needsRepair);
    }
}

TEST (WindowPlacement, MainWindowsOpenInTheUserAreaAndNewPositionEntriesInTheTotalArea)
{
    // A display whose menu bar (top 25) and Dock (left 80, bottom 60) make the user area
    // smaller than the total area, so that the two rules give different answers.
    const WindowPlacement::DisplayAreas withMenuBarAndDock{ { 0, 0, 1920, 1080 }, { 80, 25, 1840, 995 } };
    // The user area is 60 shorter than the total area at the bottom, so only the vertical
    // placement differs between the two rules.
    const WindowPlacement::DisplayAreas leftOfMain{ { -1280, 0, 1280, 1024 }, { -1280, 0, 1280, 964 } };

    struct Case
    {
        const char* name;
        std::optional<WindowPlacement::DisplayAreas> display;
        int width, height;
        juce::Rectangle<int> mainWindow, storedEntry;
    };

    // On the first display, the main window gets 80 + (1840 - 600) / 2 = 700 and 25 + (995 - 400)
    // / 2 = 322. The stored entry gets 660 and 340 from the total area. Left of the main display,
    // the y values are 282 and 312.
    const Case cases[] = {
        { "menu bar and Dock", withMenuBarAndDock, 600, 400, { 700, 322, 600, 400 }, { 660, 340, 600, 400 } },
        { "odd sizes on the same display", withMenuBarAndDock, 601, 401, { 700, 322, 601, 401 }, { 660, 340, 601, 401 } },
        { "display left of the main one, task bar at the bottom", leftOfMain, 600, 400, { -940, 282, 600, 400 }, { -940, 312, 600, 400 } },
        { "no display", std::nullopt, 600, 400, { 0, 0, 600, 400 }, { 0, 0, 600, 400 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (WindowPlacement::mainWindowDefaultBounds (c.display, c.width, c.height), c.mainWindow);
        EXPECT_EQ (WindowPlacement::storedWindowDefaultBounds (c.display, c.width, c.height), c.storedEntry);
    }
}
