/*
    The status-bar layer's own state, shared between its parts and its test hooks: the live
    status items, the installed global mouse monitors and the test overrides. Message thread
    only; not part of the layer's interface.
*/

#pragma once

#include "DisplayAreas.h"
#include "GlobalMouseMonitor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <optional>
#include <vector>

namespace StatusBar::Internal
{

struct State
{
    /** Icon components of the live status items, oldest first. */
    juce::Array<juce::Component*> statusItemIcons;

    /** The X windows the status items show their icons in. */
    std::vector<unsigned long> statusItemWindows;

    std::map<GlobalMouseMonitor::Token, std::function<void()>> monitors;
    GlobalMouseMonitor::Token lastToken = 0;

    std::optional<bool> forcedDark;
    bool simulatedTrayHost = false;
    std::optional<std::vector<DisplayArea>> displayOverride;

    /** Run while the monitors start to follow one of the program's windows (see
        TestHooks::setOnStartingToWatchAWindow). */
    std::function<void (unsigned long)> onStartingToWatchAWindow;
};

State& getState();

/** Delivers a mouse-down of the left or the right button at the pointer to a status item's
    icon, as a click on it in the tray does. */
void deliverMouseDown (juce::Component& icon, bool leftButton);

/** Calls every installed global mouse monitor, as a click in another application does. */
void callGlobalMouseMonitors();

} // namespace StatusBar::Internal
