/*
    DisplayAreas: the displays of the desktop as the tray's placement needs them: for each one
    its total area and its user area (without menu bar, task bar or Dock), in logical pixels and
    in the desktop's order. The displays come from JUCE's display list and each user area from
    the desktop's work area (GTK's per-monitor work areas or EWMH's _NET_WORKAREA of the current
    desktop, cut to the display), since JUCE reports the whole display as user area on X. A test
    may put its own list in place (StatusBarTestHooks.h).

    Message thread only.
*/

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace StatusBar
{

struct DisplayArea
{
    juce::Rectangle<int> totalArea;
    juce::Rectangle<int> userArea;

    bool operator== (const DisplayArea& other) const noexcept
    {
        return totalArea == other.totalArea && userArea == other.userArea;
    }
};

/** The desktop's displays in its own order; empty when there is no desktop. */
std::vector<DisplayArea> getDisplayAreas();

} // namespace StatusBar
