/*
 * Computes window rectangles centred on a display area, falling back to the origin when no primary
 * display is found, and reads the primary display's areas from JUCE's desktop.
 * mainWindowDefaultBounds centres in the user area, which leaves out system bars.
 * storedWindowDefaultBounds centres in the total area, as initValueTree does for the stored
 * position.
 */
#include "WindowPlacement.h"

namespace Zepsonic
{

// Example: an area at (100, 0), 1001 by 601, with a 300 by 201 window gives x = 100 - 150 + 500 =
// 450 and y = 0 - 100 + 300 = 200.
juce::Rectangle<int> WindowPlacement::centredIn (juce::Rectangle<int> area, int width, int height) noexcept
{
    // Integer division in C++ truncates toward zero, which is the rule for odd sizes.
    return { area.getX() - width / 2 + area.getWidth() / 2,
             area.getY() - height / 2 + area.getHeight() / 2,
             width,
             height };
}

juce::Rectangle<int> WindowPlacement::centredInOrAtOrigin (std::optional<juce::Rectangle<int>> area, int width, int height) noexcept
{
    if (!area.has_value())
        return { 0, 0, width, height };

    return centredIn (*area, width, height);
}

juce::Rectangle<int> WindowPlacement::mainWindowDefaultBounds (std::optional<DisplayAreas> display, int width, int height) noexcept
{
    if (!display.has_value())
        return centredInOrAtOrigin (std::nullopt, width, height);

    return centredIn (display->userArea, width, height);
}

juce::Rectangle<int> WindowPlacement::storedWindowDefaultBounds (std::optional<DisplayAreas> display, int width, int height) noexcept
{
    if (!display.has_value())
        return centredInOrAtOrigin (std::nullopt, width, height);

    return centredIn (display->totalArea, width, height);
}

bool WindowPlacement::needsRepair (juce::Rectangle<int> storedPosition) noexcept
{
    // A stored width of 0 or 1, such as the (0, 0, 0, 0) read back from a missing value, makes
    // this true.
    return storedPosition.getWidth() <= 1;
}

std::optional<WindowPlacement::DisplayAreas> WindowPlacement::getPrimaryDisplayAreas()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return DisplayAreas{ display->totalArea, display->userArea };

    return std::nullopt;
}

std::optional<juce::Rectangle<int>> WindowPlacement::getPrimaryDisplayTotalArea()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->totalArea;

    return std::nullopt;
}

std::optional<juce::Rectangle<int>> WindowPlacement::getPrimaryDisplayUserArea()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea;

    return std::nullopt;
}

} // namespace Zepsonic
