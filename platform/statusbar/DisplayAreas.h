/*
    DisplayAreas: the displays of the desktop as the tray's placement needs them: for each one
    its total area and its user area (without menu bar, task bar or Dock), in logical pixels and
    in the desktop's order. The displays come from JUCE's display list and each user area from
    the desktop's work area (GTK's per-monitor work areas or EWMH's _NET_WORKAREA of the current
    desktop, cut to the display), since JUCE reports the whole display as user area on X. Where
    no window manager publishes one, the display goes without the strips that the struts of the
    shown panels reserve. A test may put its own list in place (StatusBarTestHooks.h).

    Logical pixels are JUCE's screen coordinates: the X server's (physical) pixels divided by
    the display's scale (2 on a desktop that draws at twice the size, 1.5 ...). Whatever the
    layer reads from the X server in its pixels (work areas, panels' struts, the status item's
    icon) it hands on in logical pixels, each converted by toLogical as its display scales it,
    so that it can be compared with JUCE's mouse positions and windows.

    Message thread only, except the pure functions that take their displays as arguments.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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

/** Which logical pixels an area of physical pixels becomes where its edges fall between two
    of them (at a fractional scale, or at odd pixels at scale 2). */
enum class Rounding
{
    /** Every logical pixel the area touches: for what must be kept off (an icon), so that a
        window kept off the result is off every physical pixel of the area. */
    covering,

    /** Only the logical pixels wholly inside the area: for what must be kept to (a work area),
        so that a window kept to the result stays inside the area. */
    within
};

/** The area, in the root window's physical pixels, in logical pixels as the display scales it:
    from the display's physical top left (topLeftPhysical) at its scale, to its logical top left
    (totalArea). Pure. */
juce::Rectangle<int> toLogical (juce::Rectangle<int> physical, const juce::Displays::Display& display, Rounding rounding);

/** The area, in the root window's physical pixels, in logical pixels as the desktop's display
    that holds most of it scales it, as JUCE converts the pointer's position; unchanged where
    there is no display. */
juce::Rectangle<int> toLogical (juce::Rectangle<int> physical, Rounding rounding);

/** The desktop's displays in its own order; empty when there is no desktop. */
std::vector<DisplayArea> getDisplayAreas();

} // namespace StatusBar
