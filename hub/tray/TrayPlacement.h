/*
    TrayPlacement: where the tray's popup and its More sub-window stand, as pure functions of
    the displays' areas, the mouse position and the windows' sizes, so that every rule is
    checked with plain numbers. No state; any thread.
*/

#pragma once

#include "DisplayAreas.h"

#include <optional>

namespace Quorvane::TrayPlacement
{

/** The popup's fixed width. */
constexpr int popupWidth = 214;

/** The mouse position as the placement uses it: each coordinate rounded to the nearest integer. */
juce::Point<int> roundMousePosition (juce::Point<float> position) noexcept;

/** The display that a window opened at point belongs to: the first whose total area contains
    the point, otherwise the one whose total-area centre is nearest (distance truncated to an
    integer; on equal distances the earlier one). No value for an empty list. */
std::optional<StatusBar::DisplayArea> findDisplay (const std::vector<StatusBar::DisplayArea>& displays,
                                                   juce::Point<int> point);

/** The popup's bounds for a click at mouse on the status item's icon, which stands at icon on
    the screen (empty where it is not known): beside the display's edge that the icon lies
    beside, at the edge of the user area there, and never over the icon, so that a click on the
    icon always reaches it. Beside a top or a bottom edge the popup stands below or above the
    icon, starting at the mouse's x; beside a left or right edge it stands next to the icon,
    starting at the mouse's y. Where a panel leaves its own strip in the user area, the popup
    keeps off the icon instead of keeping to the user area's edge. It is kept inside the user
    area along the edge and always inside the display; popupWidth wide and height high.
    Without an icon, one of the usual size around the mouse tells the edge, and only the user
    area is kept to. */
juce::Rectangle<int> getPopupBounds (const StatusBar::DisplayArea& display,
                                     juce::Rectangle<int> icon,
                                     juce::Point<int> mouse,
                                     int height) noexcept;

/** The More sub-window's bounds of the given size beside the popup: on its right when that
    fits, else on its left; its top level with the More button (popup top + 1 + buttonY). It
    keeps to the same part of the display as the popup (the user area, off the icon at icon),
    never starting left of it or above it. */
juce::Rectangle<int> getSubWindowBounds (const StatusBar::DisplayArea& display,
                                         juce::Rectangle<int> icon,
                                         juce::Rectangle<int> popupBounds,
                                         int buttonY,
                                         juce::Point<int> size) noexcept;

} // namespace Quorvane::TrayPlacement
