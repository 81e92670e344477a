#include "TrayPlacement.h"

#include "StatusItem.h"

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

namespace
{
    enum class Edge
    {
        top,
        bottom,
        left,
        right
    };

    // The edge of the display that the item lies beside: the nearest one. The top or the bottom
    // edge wins unless a side is nearer by more than the item's own width, since a tray in a
    // corner of the display is far more often in a bar along the top or the bottom.
    Edge findEdge (juce::Rectangle<int> display, juce::Rectangle<int> item) noexcept
    {
        const auto toTop = item.getY() - display.getY();
        const auto toBottom = display.getBottom() - item.getBottom();
        const auto toLeft = item.getX() - display.getX();
        const auto toRight = display.getRight() - item.getRight();

        if (juce::jmin (toLeft, toRight) + item.getWidth() < juce::jmin (toTop, toBottom))
            return toLeft <= toRight ? Edge::left : Edge::right;

        return toTop < toBottom ? Edge::top : Edge::bottom;
    }

    // The part of the display that the tray's windows keep to: the user area without anything
    // between the icon and the edge it lies beside. A panel that reserves no strip leaves its
    // own strip, icon and all, in the user area.
    juce::Rectangle<int> getRoom (const StatusBar::DisplayArea& display, juce::Rectangle<int> icon) noexcept
    {
        const auto& user = display.userArea;

        if (icon.isEmpty())
            return user;

        switch (findEdge (display.totalArea, icon))
        {
            case Edge::top:
                return user.withTop (juce::jmax (user.getY(), icon.getBottom()));
            case Edge::bottom:
                return user.withBottom (juce::jmin (user.getBottom(), icon.getY()));
            case Edge::left:
                return user.withLeft (juce::jmax (user.getX(), icon.getRight()));
            case Edge::right:
                return user.withRight (juce::jmin (user.getRight(), icon.getX()));
        }

        return user;
    }

    // Where an icon of the usual size would stand around the mouse, for placements that do not
    // know the icon.
    juce::Rectangle<int> getIconAround (juce::Point<int> mouse) noexcept
    {
        constexpr auto size = StatusBar::StatusItem::iconSize;
        return { mouse.x - size / 2, mouse.y - size / 2, size, size };
    }

    // Where a window of that length starts along one axis: at wanted, but not before start, and
    // ending by end wherever it fits; where it does not fit, it ends on end.
    int startWithin (int wanted, int length, int start, int end) noexcept
    {
        return juce::jmin (juce::jmax (wanted, start), end - length);
    }
} // namespace

juce::Rectangle<int> getPopupBounds (const StatusBar::DisplayArea& display,
                                     juce::Rectangle<int> icon,
                                     juce::Point<int> mouse,
                                     int height) noexcept
{
    const auto room = getRoom (display, icon);
    const auto item = icon.isEmpty() ? getIconAround (mouse) : icon;
    const auto alongX = startWithin (mouse.x, popupWidth, room.getX(), room.getRight());
    const auto alongY = startWithin (mouse.y, height, room.getY(), room.getBottom());

    juce::Point<int> topLeft;

    switch (findEdge (display.totalArea, item))
    {
        case Edge::top:
            topLeft = { alongX, room.getY() };
            break;
        case Edge::bottom:
            topLeft = { alongX, room.getBottom() - height };
            break;
        case Edge::left:
            topLeft = { room.getX(), alongY };
            break;
        case Edge::right:
            topLeft = { room.getRight() - popupWidth, alongY };
            break;
    }

    // On a display too small to keep off the icon, the popup is still wholly on the display.
    const auto& total = display.totalArea;
    return { startWithin (topLeft.x, popupWidth, total.getX(), total.getRight()),
             startWithin (topLeft.y, height, total.getY(), total.getBottom()),
             popupWidth,
             height };
}

juce::Rectangle<int> getSubWindowBounds (const StatusBar::DisplayArea& display,
                                         juce::Rectangle<int> icon,
                                         juce::Rectangle<int> popupBounds,
                                         int buttonY,
                                         juce::Point<int> size) noexcept
{
    const auto room = getRoom (display, icon);

    auto x = popupBounds.getRight();

    if (x + size.x > room.getRight())
        x = popupBounds.getX() - size.x;

    x = juce::jmax (x, room.getX());

    // The content lies 1 pixel inside the popup's border, and the button buttonY below its top.
    auto y = popupBounds.getY() + 1 + buttonY;
    y = juce::jmin (y, room.getBottom() - size.y);
    y = juce::jmax (y, room.getY());

    return { x, y, size.x, size.y };
}

} // namespace Quorvane::TrayPlacement
