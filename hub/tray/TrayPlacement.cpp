#include "TrayPlacement.h"

#include <cmath>

namespace Quorvane::TrayPlacement
{

juce::Point<int> roundMousePosition (juce::Point<float> position) noexcept
{
    return { juce::roundToInt (position.x), juce::roundToInt (position.y) };
}

std::optional<StatusBar::DisplayArea> findDisplay (const std::vector<StatusBar::DisplayArea>& displays,
                                                   juce::Point<int> point)
{
    for (const auto& display : displays)
        if (display.totalArea.contains (point))
            return display;

    std::optional<StatusBar::DisplayArea> nearest;
    auto nearestDistance = std::numeric_limits<int>::max();

    for (const auto& display : displays)
    {
        const auto centre = display.totalArea.getCentre();
        const auto distance = (int) std::hypot ((double) (point.x - centre.x), (double) (point.y - centre.y));

        // Strictly nearer only: on a tie the earlier display keeps its place.
        if (distance < nearestDistance)
        {
            nearest = display;
            nearestDistance = distance;
        }
    }

    return nearest;
}

juce::Rectangle<int> getPopupBounds (const StatusBar::DisplayArea& display, juce::Point<int> mouse, int height) noexcept
{
    const auto& user = display.userArea;
    auto x = juce::jmax (mouse.x, user.getX());

    if (x + popupWidth > user.getRight())
        x = user.getRight() - popupWidth;

    // A status bar along the bottom (a Linux panel may run along any edge) gets the popup
    // standing on the user area's bottom, next to it, instead of across the display.
    const auto y = mouse.y < display.totalArea.getCentreY() ? user.getY() : user.getBottom() - height;

    return { x, y, popupWidth, height };
}

juce::Rectangle<int> getSubWindowBounds (const StatusBar::DisplayArea& display,
                                         juce::Rectangle<int> popupBounds,
                                         int buttonY,
                                         juce::Point<int> size) noexcept
{
    const auto& user = display.userArea;

    auto x = popupBounds.getRight();

    if (x + size.x > user.getRight())
        x = popupBounds.getX() - size.x;

    x = juce::jmax (x, user.getX());

    // The content lies 1 pixel inside the popup's border, and the button buttonY below its top.
    auto y = popupBounds.getY() + 1 + buttonY;
    y = juce::jmin (y, user.getBottom() - size.y);
    y = juce::jmax (y, user.getY());

    return { x, y, size.x, size.y };
}

} // namespace Quorvane::TrayPlacement
