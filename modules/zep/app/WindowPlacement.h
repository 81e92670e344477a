/*
    WindowPlacement: the arithmetic that places default windows on a display, kept free of
    any display or window so that it can be checked with plain numbers. The functions that
    ask the desktop for its primary display are separate and must run on the message thread.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace Zepsonic
{

struct WindowPlacement
{
    /** A display's two areas: its total area and its user area (without menu bar, task bar
        or Dock). */
    struct DisplayAreas
    {
        juce::Rectangle<int> totalArea;
        juce::Rectangle<int> userArea;
    };

    /** Where a main window of the given size opens when it has no usable stored position:
        centred in the display's user area, so that no menu bar or task bar covers it; at the
        origin when there is no display. */
    static juce::Rectangle<int> mainWindowDefaultBounds (std::optional<DisplayAreas> display, int width, int height) noexcept;

    /** Where a new window-position entry puts a window of the given size: centred in the
        display's total area; at the origin when there is no display. */
    static juce::Rectangle<int> storedWindowDefaultBounds (std::optional<DisplayAreas> display, int width, int height) noexcept;

    /** A rectangle of the given size centred in area: x = area.x - width / 2 + area.width / 2
        (likewise for y), each half truncated toward zero. */
    static juce::Rectangle<int> centredIn (juce::Rectangle<int> area, int width, int height) noexcept;

    /** Centred in area when there is one, otherwise at the origin with the given size. */
    static juce::Rectangle<int> centredInOrAtOrigin (std::optional<juce::Rectangle<int>> area, int width, int height) noexcept;

    /** True when a stored window rectangle cannot be used as it is (width of 1 or less). */
    static bool needsRepair (juce::Rectangle<int> storedPosition) noexcept;

    /** Both areas of the primary display, when the desktop has one. Message thread. */
    static std::optional<DisplayAreas> getPrimaryDisplayAreas();

    /** The total area of the primary display, when the desktop has one. Message thread. */
    static std::optional<juce::Rectangle<int>> getPrimaryDisplayTotalArea();

    /** The user area (without menu bar, task bar or Dock) of the primary display. Message thread. */
    static std::optional<juce::Rectangle<int>> getPrimaryDisplayUserArea();
};

} // namespace Zepsonic
