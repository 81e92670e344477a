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

/** The popup's bounds for the mouse at mouse (on the status item): at the edge of the user
    area nearest the item, so beside the status bar wherever it runs: at the top of the user
    area while the mouse is in the upper half of the display, else with its bottom on the
    user area's bottom. It starts at the mouse's x but is kept inside the user area
    horizontally, popupWidth wide and height high. */
juce::Rectangle<int> getPopupBounds (const StatusBar::DisplayArea& display, juce::Point<int> mouse, int height) noexcept;

/** The More sub-window's bounds of the given size beside the popup: on its right when that
    fits into the user area, else on its left, never starting left of the user area; its top
    level with the More button (popup top + 1 + buttonY), kept inside the user area. */
juce::Rectangle<int> getSubWindowBounds (const StatusBar::DisplayArea& display,
                                         juce::Rectangle<int> popupBounds,
                                         int buttonY,
                                         juce::Point<int> size) noexcept;

} // namespace Quorvane::TrayPlacement
