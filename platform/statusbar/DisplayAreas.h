/*
    DisplayAreas: the displays of the desktop as the tray's placement needs them: for each one
    its total area and its user area (without menu bar, task bar or Dock), in logical pixels and
    in the desktop's order. The displays come from JUCE's display list and each user area from
    the desktop's work area (GTK's per-monitor work areas or EWMH's _NET_WORKAREA of the current
    desktop, cut to the display), since JUCE reports the whole display as user area on X. Where
    no window manager publishes one, the display goes without the strips that the struts of the
    shown panels reserve. A test may put its own list in place (StatusBarTestHooks.h).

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

/** The part of each display that the panels' struts leave free, as window managers reckon
    a monitor's work area; all in the root window's physical pixels.
    @param struts      each panel's _NET_WM_STRUT_PARTIAL (12 values) or _NET_WM_STRUT (4 values)
    @param screenSize  the root window's size, whose edges the struts are measured from */
std::vector<juce::Rectangle<int>> getAreasBesideStruts (const std::vector<juce::Rectangle<int>>& displays,
                                                        const std::vector<std::vector<long>>& struts,
                                                        juce::Point<int> screenSize);

/** The desktop's displays in its own order; empty when there is no desktop. */
std::vector<DisplayArea> getDisplayAreas();

} // namespace StatusBar
