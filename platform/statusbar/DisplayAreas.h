/*
    DisplayAreas: the displays of the desktop as the tray's placement needs them: for each one
    its total area and its user area (without menu bar, task bar or Dock), in logical pixels and
    in the desktop's order. Read from JUCE's display list unless a test has put its own list in
    place (StatusBarTestHooks.h), since a virtual display's user area always equals its total
    area.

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
