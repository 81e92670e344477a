// The placement rules of the tray's popup and More sub-window, and the displays' areas that
// panels leave free, as plain numbers.

#include "TrayPlacement.h"

#include <gtest/gtest.h>

using namespace Quorvane;
using StatusBar::DisplayArea;

namespace
{
// A display whose user area lies below a menu bar (25) and right of a Dock (left, 70 wide).
const DisplayArea mainWithDock{ { 0, 0, 1440, 900 }, { 70, 25, 1370, 875 } };
// To the right of the main display, its user area losing only the top 25 pixels (25 + 1055 =
// 1080).
const DisplayArea rightOfMain{ { 1440, 0, 1920, 1080 }, { 1440, 25, 1920, 1055 } };
// To the left of the main display, ending at x 0, with nothing reserved.
const DisplayArea leftOfMain{ { -1280, 0, 1280, 1024 }, { -1280, 0, 1280, 1024 } };
} // namespace

// A point inside a display's total area picks it, a right edge belonging to the next display; a
// point outside all of them picks the nearest centre, e.g. (4000, 500) lies nearest rightOfMain's
// centre (2400, 540).
TEST (TrayPlacement, FindsTheDisplayContainingThePointElseTheNearestCentreWithTiesToTheEarlierOne)
{
    // Two displays whose centres lie the same distance from (0, 2000): JUCE would take the later.
    const DisplayArea below1{ { -200, 0, 200, 200 }, { -200, 0, 200, 200 } };
    // Centres (-100, 100) and (100, 100), both sqrt(100² + 1900²) from (0, 2000), so only the
    // list's order decides.
    const DisplayArea below2{ { 0, 0, 200, 200 }, { 0, 0, 200, 200 } };

    struct Case
    {
        const char* name;
        std::vector<DisplayArea> displays;
        juce::Point<int> point;
        // Empty for an empty display list.
        std::optional<DisplayArea> expected;
    };

    const Case cases[] = {
        { "point on the main display", { mainWithDock, rightOfMain }, { 100, 100 }, mainWithDock },
        { "point over the Dock counts as the display (total area)", { mainWithDock, rightOfMain }, { 10, 500 }, mainWithDock },
        { "point on the second display", { mainWithDock, rightOfMain }, { 1440, 0 }, rightOfMain },
        { "right edge belongs to the next display", { leftOfMain, mainWithDock }, { 0, 10 }, mainWithDock },
        { "outside every display: nearest centre", { leftOfMain, mainWithDock, rightOfMain }, { 4000, 500 }, rightOfMain },
        { "outside, above the left display", { leftOfMain, mainWithDock }, { -700, -300 }, leftOfMain },
        { "equal distance: the earlier display", { below1, below2 }, { 0, 2000 }, below1 },
        { "equal distance, other order", { below2, below1 }, { 0, 2000 }, below2 },
        { "no display at all", {}, { 0, 0 }, std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (TrayPlacement::findDisplay (c.displays, c.point), c.expected);
    }
}

// The popup is 214 wide: its left edge at the mouse unless that pushes it out of the user area
// (mouse x 1400 gives 1440 - 214 = 1226), its top on the user area's top when the mouse lies above
// the total area's middle and its bottom on the user area's bottom otherwise (on a 1024-high
// display 511 goes up, 512 down).
TEST (TrayPlacement, PopupStandsAtTheMouseAtTheUserAreasEdgeNearestItAndInsideIt)
{
    // Where the icon is not known, one of the usual size around the mouse tells the edge.
    const juce::Rectangle<int> unknown;

    struct Case
    {
        const char* name;
        DisplayArea display;
        // Empty in every case here, so the mouse alone decides the edge.
        juce::Rectangle<int> icon;
        juce::Point<int> mouse;
        // Supplied by the caller; every case expects width 214 whatever the height.
        int height;
        juce::Rectangle<int> expected;
    };

    const Case cases[] = {
        { "at the mouse, below the menu bar", mainWithDock, unknown, { 600, 10 }, 200, { 600, 25, 214, 200 } },
        { "mouse over the Dock: starts at the user area's left edge", mainWithDock, unknown, { 20, 10 }, 200, { 70, 25, 214, 200 } },
        { "near the right edge: right edge on the user area's", mainWithDock, unknown, { 1400, 10 }, 227, { 1226, 25, 214, 227 } },
        { "exactly fitting at the right edge", mainWithDock, unknown, { 1226, 10 }, 205, { 1226, 25, 214, 205 } },
        { "display left of the main one", leftOfMain, unknown, { -5, 3 }, 200, { -214, 0, 214, 200 } },
        { "status bar along the bottom: standing on the user area's bottom", DisplayArea{ { 0, 0, 1280, 1024 }, { 0, 0, 1280, 1000 } }, unknown, { 1270, 1012 }, 200, { 1066, 800, 214, 200 } },
        { "mouse just above the display's middle: at the top", DisplayArea{ { 0, 0, 1280, 1024 }, { 0, 24, 1280, 1000 } }, unknown, { 600, 511 }, 200, { 600, 24, 214, 200 } },
        { "mouse on the display's middle: at the bottom", DisplayArea{ { 0, 0, 1280, 1024 }, { 0, 24, 1280, 1000 } }, unknown, { 600, 512 }, 227, { 600, 797, 214, 227 } },
        { "lower display: halves of its own", DisplayArea{ { 0, 1024, 1280, 1024 }, { 0, 1024, 1280, 1000 } }, unknown, { 600, 1500 }, 200, { 600, 1024, 214, 200 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (TrayPlacement::getPopupBounds (c.display, c.icon, c.mouse, c.height), c.expected);
    }
}

// With the icon known, the popup touches the icon on its side away from the panel's edge (icon top
// 1002 gives 1002 - 200 = 802), or stops at the user area's edge where a panel reserves more (1000
// - 200 = 800); along the edge it starts at the mouse and is pushed back onto the display (1044 =
// 1258 - 214, 824 = 1024 - 200).
TEST (TrayPlacement, PopupNeverCoversTheIconWhateverThePanelsReserveAndStaysOnTheDisplay)
{
    using R = juce::Rectangle<int>;
    const R screen (0, 0, 1280, 1024);
    // Total and user areas alike, as when no panel reserves a strip.
    const DisplayArea nothingReserved{ screen, screen };

    struct Case
    {
        const char* name;
        DisplayArea display;
        // Also where the click lands: each case clicks the icon's centre.
        R icon;
        int height;
        R expected;
    };

    // The mouse is on the icon's centre.
    const Case cases[] = {
        { "bottom panel reserving nothing: right above the icon", nothingReserved, { 1256, 1002, 20, 20 }, 200, { 1066, 802, 214, 200 } },
        { "top panel reserving nothing: right below the icon", nothingReserved, { 1256, 2, 20, 20 }, 200, { 1066, 22, 214, 200 } },
        { "taller popup above the icon", nothingReserved, { 400, 1002, 20, 20 }, 227, { 410, 775, 214, 227 } },
        { "icon in the top left corner: below it", nothingReserved, { 0, 0, 20, 20 }, 200, { 10, 20, 214, 200 } },
        { "icon in the bottom right corner: above it", nothingReserved, { 1260, 1004, 20, 20 }, 200, { 1066, 804, 214, 200 } },
        { "top panel reserving its strip: at the user area's top", DisplayArea{ screen, { 0, 24, 1280, 1000 } }, { 1256, 2, 20, 20 }, 200, { 1066, 24, 214, 200 } },
        { "bottom panel reserving its strip: on the user area's bottom", DisplayArea{ screen, { 0, 0, 1280, 1000 } }, { 1256, 1002, 20, 20 }, 200, { 1066, 800, 214, 200 } },
        { "left panel reserving nothing: right of the icon, from the mouse down", nothingReserved, { 2, 400, 20, 20 }, 200, { 22, 410, 214, 200 } },
        { "right panel reserving nothing, low: left of the icon, kept on the display", nothingReserved, { 1258, 950, 20, 20 }, 200, { 1044, 824, 214, 200 } },
        { "left panel reserving its strip: at the user area's left", DisplayArea{ screen, { 30, 0, 1250, 1024 } }, { 5, 500, 20, 20 }, 200, { 30, 510, 214, 200 } },
        { "display too short to keep off the icon: still on the display", DisplayArea{ { 0, 0, 800, 300 }, { 0, 0, 800, 300 } }, { 700, 282, 16, 16 }, 300, { 586, 0, 214, 300 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto popup = TrayPlacement::getPopupBounds (c.display, c.icon, c.icon.getCentre(), c.height);
        EXPECT_EQ (popup, c.expected);
        // Besides the exact place, the result must lie wholly on the display's total area, even
        // where it cannot keep off the icon (an 800x300 display and a 300-high popup give y 0).
        EXPECT_TRUE (c.display.totalArea.contains (popup));
    }
}

// The sub-window goes right of the popup (600 + 214 = 814), or left of it (947 - 280 = 667) once
// its right edge would pass the user area's (947 + 214 + 280 = 1441 > 1440), never left of the
// user area; its top lies one pixel below the popup's top plus buttonY (25 + 125 + 1 = 151),
// pulled up to end on the user area's bottom and, if still too tall, to the user area's top.
TEST (TrayPlacement, SubWindowStandsBesideThePopupLevelWithTheMoreButtonAndInsideTheUserArea)
{
    // The sub-window's size in logical pixels, the same as the scaled test below uses.
    const juce::Point<int> size{ 280, 206 };
    // Its user area ends at y 325, too low for a 206-high window at 151 (151 + 206 = 357), so the
    // window is pulled up to 325 - 206 = 119.
    const DisplayArea shortDisplay{ { 0, 0, 1440, 400 }, { 70, 25, 1370, 300 } };
    const DisplayArea nothingReserved{ { 0, 0, 1280, 1024 }, { 0, 0, 1280, 1024 } };
    const juce::Rectangle<int> unknown;

    struct Case
    {
        const char* name;
        DisplayArea display;
        juce::Rectangle<int> icon;
        juce::Rectangle<int> popup;
        // The More button's y, counted from the popup's top.
        int buttonY;
        juce::Rectangle<int> expected;
    };

    // With a known icon on a bottom panel, the sub-window ends on the icon's top (1002 - 206 =
    // 796), higher than the display's bottom alone would put it (1024 - 206 = 818).
    const Case cases[] = {
        { "right of the popup, level with the button", mainWithDock, unknown, { 600, 25, 214, 200 }, 125, { 814, 151, 280, 206 } },
        { "taller popup moves the button down", mainWithDock, unknown, { 600, 25, 214, 227 }, 152, { 814, 178, 280, 206 } },
        { "right edge just fits", mainWithDock, unknown, { 946, 25, 214, 200 }, 125, { 1160, 151, 280, 206 } },
        { "one pixel too far: flipped to the left", mainWithDock, unknown, { 947, 25, 214, 200 }, 125, { 667, 151, 280, 206 } },
        { "popup at the right edge: on its left", mainWithDock, unknown, { 1226, 25, 214, 200 }, 125, { 946, 151, 280, 206 } },
        { "flipped but never left of the user area", DisplayArea{ { 0, 0, 500, 900 }, { 70, 25, 430, 875 } }, unknown, { 286, 25, 214, 200 }, 125, { 70, 151, 280, 206 } },
        { "kept above the user area's bottom", shortDisplay, unknown, { 600, 25, 214, 200 }, 125, { 814, 119, 280, 206 } },
        { "display lower than the sub-window: top of the user area", DisplayArea{ { 0, 0, 1440, 200 }, { 0, 25, 1440, 175 } }, unknown, { 600, 25, 214, 200 }, 125, { 814, 25, 280, 206 } },
        { "bottom panel reserving nothing: kept above the icon", nothingReserved, { 1256, 1002, 20, 20 }, { 1066, 802, 214, 200 }, 125, { 786, 796, 280, 206 } },
        { "top panel reserving nothing: level with the button", nothingReserved, { 1256, 2, 20, 20 }, { 1066, 22, 214, 200 }, 125, { 786, 148, 280, 206 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (TrayPlacement::getSubWindowBounds (c.display, c.icon, c.popup, c.buttonY, size), c.expected);
    }
}

// Each strut cuts a strip from every display it reaches into; a 12-value strut limits that to its
// start-end range along the edge, so a top strip over x 1280..2559 leaves the left display whole,
// and of several struts on one edge the deepest counts (30 over 24).
TEST (TrayPlacement, PanelsStrutsCutTheirStripFromTheDisplaysTheyReachInto)
{
    using R = juce::Rectangle<int>;
    // Alone, side by side on a 2560-wide screen (left and right), or stacked on a 2048-high one
    // (single above lower).
    const R single (0, 0, 1280, 1024), left (0, 0, 1280, 1024), right (1280, 0, 1280, 1024), lower (0, 1024, 1280, 1024);

    struct Case
    {
        const char* name;
        std::vector<R> displays;
        // The whole screen's width and height, from whose edges each strut's depth is measured: a
        // bottom strut of 24 on a 2048-high screen reaches only the lower display.
        juce::Point<int> screen;
        // One entry per window, in EWMH order left, right, top, bottom, then start and end pairs
        // for each edge in the same order; 4 values are a _NET_WM_STRUT, 12 a
        // _NET_WM_STRUT_PARTIAL, and any other count is ignored.
        std::vector<std::vector<long>> struts;
        std::vector<R> expected;
    };

    // A dock on the left (60) and a panel on the right (40) leave 1280 - 60 - 40 = 1180 pixels
    // starting at x 60.
    const Case cases[] = {
        { "no panel", { single }, { 1280, 1024 }, {}, { single } },
        { "a tray at the top right reserves the display's top", { single }, { 1280, 1024 }, { { 0, 0, 24, 0, 0, 0, 0, 0, 1258, 1279, 0, 0 } }, { R (0, 24, 1280, 1000) } },
        { "a panel at the bottom with a plain strut", { single }, { 1280, 1024 }, { { 0, 0, 0, 30 } }, { R (0, 0, 1280, 994) } },
        { "a dock on the left and a panel on the right", { single }, { 1280, 1024 }, { { 60, 0, 0, 0, 0, 1023, 0, 0, 0, 0, 0, 0 }, { 0, 40, 0, 0, 0, 0, 0, 1023, 0, 0, 0, 0 } }, { R (60, 0, 1180, 1024) } },
        { "a partial strut without a range reserves the whole edge", { single }, { 1280, 1024 }, { { 0, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0 } }, { R (0, 24, 1280, 1000) } },
        { "two panels at the top: the deeper one counts", { single }, { 1280, 1024 }, { { 0, 0, 24, 0 }, { 0, 0, 30, 0 } }, { R (0, 30, 1280, 994) } },
        { "a strut of neither length is no strut", { single }, { 1280, 1024 }, { { 0, 0, 24 } }, { single } },
        { "a panel on the right display leaves the left one whole", { left, right }, { 2560, 1024 }, { { 0, 0, 24, 0, 0, 0, 0, 0, 1280, 2559, 0, 0 } }, { left, R (1280, 24, 1280, 1000) } },
        { "a bottom panel of the screen is the lower display's", { single, lower }, { 1280, 2048 }, { { 0, 0, 0, 24 } }, { single, R (0, 1024, 1280, 1000) } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (StatusBar::getAreasBesideStruts (c.displays, c.struts, c.screen), c.expected);
    }
}

// Rounding goes to the nearest pixel; 1279.5, exactly half, goes up to 1280.
TEST (TrayPlacement, MousePositionsRoundToTheNearestPixel)
{
    EXPECT_EQ (TrayPlacement::roundMousePosition ({ 10.4f, 10.6f }), juce::Point<int> (10, 11));
    EXPECT_EQ (TrayPlacement::roundMousePosition ({ -3.6f, 1279.5f }), juce::Point<int> (-4, 1280));
}

namespace
{
// A display as JUCE lists it on a desktop that draws at a scale: its logical area, and where it
// starts among the screen's (physical) pixels.
juce::Displays::Display makeScaledDisplay (juce::Rectangle<int> logicalTotal, juce::Point<int> physicalTopLeft, double scale)
{
    juce::Displays::Display display;
    // The user area equals the total area, as with no panel reserving a strip.
    display.totalArea = display.userArea = logicalTotal;
    display.topLeftPhysical = physicalTopLeft;
    display.scale = scale;
    return display;
}

// The area in the screen's pixels that a window at these logical bounds takes, as JUCE places it.
juce::Rectangle<int> toPhysical (juce::Rectangle<int> logical, const juce::Displays::Display& display)
{
    // Logical offset from the display's corner, times the scale, plus the corner's screen pixel,
    // rounded: on secondAtTwo x 3830 gives (3830 - 1920) * 2 + 3840 = 7660.
    return ((logical.toFloat() - display.totalArea.getPosition().toFloat()) * (float) display.scale + display.topLeftPhysical.toFloat()).toNearestInt();
}
} // namespace

// Covering widens to every logical pixel any screen pixel touches, and within keeps only logical
// pixels wholly inside: at scale 2 screen x 1..21 is logical 0.5..10.5, giving 0..11 covering and
// 1..10 within.
TEST (TrayPlacement, ScreenPixelsBecomeLogicalPixelsCoveringWhatIsKeptOffAndWithinWhatIsKeptTo)
{
    using R = juce::Rectangle<int>;
    using StatusBar::Rounding;
    // Logical sizes whose screen sizes are 3840x2160 and 1920x1080.
    const auto atTwo = makeScaledDisplay ({ 0, 0, 1920, 1080 }, {}, 2.0);
    const auto atOneAndAHalf = makeScaledDisplay ({ 0, 0, 1280, 720 }, {}, 1.5);
    // Starts at logical x 1920 but screen x 3840, so its conversion counts from its own corner.
    const auto secondAtTwo = makeScaledDisplay ({ 1920, 0, 1920, 1080 }, { 3840, 0 }, 2.0);

    struct Case
    {
        const char* name;
        juce::Displays::Display display;
        R physical;
        Rounding rounding;
        R expected;
    };

    // At 1.5 a work area from screen y 37 to 1080 is logically 24.67..720, so within gives y 25
    // and height 695.
    const Case cases[] = {
        { "scale 1: the same", makeScaledDisplay ({ 0, 0, 1280, 1024 }, {}, 1.0), { 3, 1000, 20, 24 }, Rounding::covering, { 3, 1000, 20, 24 } },
        { "even pixels at 2: halved", atTwo, { 2, 2112, 40, 48 }, Rounding::covering, { 1, 1056, 20, 24 } },
        { "odd pixels at 2, covering: every half pixel taken", atTwo, { 1, 2113, 20, 46 }, Rounding::covering, { 0, 1056, 11, 24 } },
        { "odd pixels at 2, within: only whole ones", atTwo, { 1, 2113, 20, 46 }, Rounding::within, { 1, 1057, 9, 22 } },
        { "at 1.5, covering", atOneAndAHalf, { 1, 1057, 30, 22 }, Rounding::covering, { 0, 704, 21, 16 } },
        { "at 1.5, within", atOneAndAHalf, { 0, 37, 1920, 1043 }, Rounding::within, { 0, 25, 1280, 695 } },
        { "at 1.5, whole logical pixels stay whole", atOneAndAHalf, { 3, 6, 30, 45 }, Rounding::within, { 2, 4, 20, 30 } },
        { "a second display from its own corner", secondAtTwo, { 7660, 2113, 20, 46 }, Rounding::covering, { 3830, 1056, 10, 24 } },
        { "narrower than a logical pixel: nothing within", atTwo, { 1, 1, 1, 1 }, Rounding::within, { 1, 1, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (StatusBar::toLogical (c.physical, c.display, c.rounding), c.expected);
    }
}

// A desktop that draws at a scale: the work area and the icon come from the X server in the
// screen's pixels and the mouse from JUCE in logical ones; each is converted as the status-bar
// layer converts it, and the popup, placed in logical pixels, keeps off every screen pixel of
// the icon (a 4K screen's bottom and right edges at scale 2 among them).
TEST (TrayPlacement, OnAScaledDisplayThePopupAndTheMoreWindowKeepOffEveryScreenPixelOfTheIcon)
{
    using R = juce::Rectangle<int>;
    const auto fourKAtTwo = makeScaledDisplay ({ 0, 0, 1920, 1080 }, {}, 2.0);
    const auto fullHdAtOneAndAHalf = makeScaledDisplay ({ 0, 0, 1280, 720 }, {}, 1.5);
    const auto secondFourKAtTwo = makeScaledDisplay ({ 1920, 0, 1920, 1080 }, { 3840, 0 }, 2.0);

    struct Case
    {
        const char* name;
        juce::Displays::Display display;
        R workArea; // in the screen's pixels
        R icon; // in the screen's pixels; the click is on its centre
        R expected;
    };

    const Case cases[] = {
        { "4K at 2, trayer's defaults at the bottom: right above the icon", fourKAtTwo, { 0, 0, 3840, 2160 }, { 1, 2113, 20, 46 }, { 6, 856, 214, 200 } },
        { "4K at 2, trayer along the right: left of the icon", fourKAtTwo, { 0, 0, 3840, 2160 }, { 3793, 1070, 46, 20 }, { 1682, 540, 214, 200 } },
        { "at 1.5, at the bottom", fullHdAtOneAndAHalf, { 0, 0, 1920, 1080 }, { 1, 1057, 30, 22 }, { 11, 504, 214, 200 } },
        { "at 1.5, along the right", fullHdAtOneAndAHalf, { 0, 0, 1920, 1080 }, { 1895, 525, 24, 30 }, { 1049, 360, 214, 200 } },
        { "at 1.5, a top panel reserving 37 pixels: below its strip", fullHdAtOneAndAHalf, { 0, 37, 1920, 1043 }, { 1800, 8, 22, 22 }, { 1066, 25, 214, 200 } },
        { "the second 4K display at 2, its bottom right corner", secondFourKAtTwo, { 3840, 0, 3840, 2160 }, { 7660, 2113, 20, 46 }, { 3626, 856, 214, 200 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& d = c.display;
        // The work area shrinks to whole logical pixels so the popup stays off the panel's screen
        // pixels, while the icon grows to cover all its screen pixels so keeping off it logically
        // keeps off it physically.
        const StatusBar::DisplayArea display{ d.totalArea, StatusBar::toLogical (c.workArea, d, StatusBar::Rounding::within) };
        const auto icon = StatusBar::toLogical (c.icon, d, StatusBar::Rounding::covering);
        const auto click = c.icon.getCentre();
        // Converted like JUCE's mouse position, then rounded: icon (1, 2113, 20, 46) has centre
        // (11, 2136), logically (5.5, 1068), rounded to (6, 1068), the expected popup's x; its y
        // 856 is the covering icon's top 1056 minus 200.
        const auto mouse = TrayPlacement::roundMousePosition (d.totalArea.getPosition().toFloat() + (click - d.topLeftPhysical).toFloat() / (float) d.scale);
        // The display's whole area in screen pixels (3840x2160 at scale 2), which the More window
        // is checked against instead of the work area.
        const R screen (d.topLeftPhysical.x, d.topLeftPhysical.y, juce::roundToInt (d.totalArea.getWidth() * d.scale), juce::roundToInt (d.totalArea.getHeight() * d.scale));

        const auto popup = TrayPlacement::getPopupBounds (display, icon, mouse, 200);
        // On the second 4K display the click lands at logical x 1920 + (7670 - 3840) / 2 = 3835,
        // but the popup is pushed back to 3840 - 214 = 3626 to stay on the display.
        EXPECT_EQ (popup, c.expected);
        // Converted back as JUCE places it, the popup must share no screen pixel with the icon and
        // lie inside the work area.
        EXPECT_FALSE (toPhysical (popup, d).intersects (c.icon)) << toPhysical (popup, d).toString();
        EXPECT_TRUE (c.workArea.contains (toPhysical (popup, d))) << toPhysical (popup, d).toString();

        // Button y 125 and a 280x206 size, as in the plain sub-window cases.
        const auto more = TrayPlacement::getSubWindowBounds (display, icon, popup, 125, { 280, 206 });
        EXPECT_FALSE (toPhysical (more, d).intersects (c.icon)) << toPhysical (more, d).toString();
        EXPECT_TRUE (screen.contains (toPhysical (more, d))) << toPhysical (more, d).toString();
    }
}
