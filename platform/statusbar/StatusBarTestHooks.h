/*
    StatusBarTestHooks: test-only controls of the status-bar layer: deliver a mouse-down to the
    status item, learn where it stands, simulate a click in another application for the global
    mouse monitors, act as if the desktop had a tray host, force the dark appearance and put a list of displays in place of the
    desktop's. Never included by product code. Message thread only.
*/

#pragma once

#include "DisplayAreas.h"

#include <functional>

namespace StatusBar::TestHooks
{

enum class MouseButton
{
    left,
    right
};

/** Moves the pointer onto the newest status item and delivers a mouse-down of that button to
    it, as a click on the status bar would; false when no item is shown. */
bool clickStatusItem (MouseButton button);

/** The screen bounds of the newest status item; empty when none is shown. */
juce::Rectangle<int> getStatusItemBounds();

/** Calls every installed global mouse monitor, as a click in another application would. */
void simulateClickInAnotherApplication();

/** The number of global mouse monitors installed now. */
int getNumInstalledMonitors();

/** While set, status items made from now on go up as if the desktop had a tray host, as a
    bare virtual display has none. */
void simulateTrayHost (bool shouldSimulate);

/** Forces the dark appearance while set, whatever the desktop says. */
void forceDarkAppearance (bool shouldBeDark);

/** Puts this list in place of the desktop's displays until resetDisplayAreas(). */
void setDisplayAreas (std::vector<DisplayArea> displays);
void resetDisplayAreas();

/** Waits for a reply on JUCE's own X connection, as JUCE's pointer queries and paint checks
    do, reading the events that came before the reply off the display. */
void readJuceEventsAlongWithAReply();

/** Whether JUCE's X connection is being looked at for events such a reply has read. */
bool isDrainingJuceEvents();

/** Runs action, given the window, each time the global mouse monitors start to follow one of
    the program's windows, between the two steps the X server could take apart (asking for the
    pointer's crossings and reading whether the window is up and under the pointer): as a
    desktop acting at that very moment, mapping the window, would. Empty to stop. */
void setOnStartingToWatchAWindow (std::function<void (unsigned long window)> action);

/** Undoes every override of this header. */
void reset();

} // namespace StatusBar::TestHooks
