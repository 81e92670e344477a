#pragma once

// Helpers of the tests that show real windows (run under Xvfb): feeding mouse events through
// a window's peer, as the windowing system would, and waiting for a window to become active.

#include <juce_gui_basics/juce_gui_basics.h>

namespace uitest
{

/** Sends a pointer event to the peer of component's top-level window at a position local to
    component, with the given mouse buttons held and the keyboard modifiers set meanwhile. */
void sendMouse (juce::Component& component,
                juce::Point<int> localPosition,
                juce::ModifierKeys buttons,
                juce::ModifierKeys keyboard = {});

/** Clicks (press and release) at a position local to component. */
void clickAt (juce::Component& component, juce::Point<int> localPosition, juce::ModifierKeys keyboard = {});

/** Moves the real pointer away into the screen's top-left corner, where no test window lies. */
void parkRealPointer();

/** Pumps the message loop until the window is the active window; false after the time-out.
    A window only becomes active once the windowing system has really shown it. */
bool waitUntilActive (juce::TopLevelWindow& window, int timeoutMs = 5000);

} // namespace uitest
