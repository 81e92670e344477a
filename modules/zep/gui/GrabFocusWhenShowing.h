/*
    grabFocusWhenShowing: gives a component keyboard focus once it is showing in a window on
    the desktop, checking again every intervalMs until it does, the component is gone or the
    attempts are used up. Message thread only; the retries run from timer callbacks.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** @param component     the component to focus; nothing happens once it is deleted
    @param intervalMs    the wait between two checks
    @param attemptsLeft  the checks still allowed (0 stops at once); a negative count retries
                         until the component shows or is gone */
void grabFocusWhenShowing (juce::Component::SafePointer<juce::Component> component, int intervalMs, int attemptsLeft);
