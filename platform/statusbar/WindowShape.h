/*
    WindowShape: rounded windows on a desktop without a compositing manager. Transparent parts
    of a window show only where a compositor blends them (the owner of "_NET_WM_CM_S<n>");
    elsewhere X paints them opaque, so such a window is cut to its outline instead (X Shape
    extension). With a compositor the window stays as it is.

    Message thread only.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace StatusBar::WindowShape
{

/** Whether the screen of DISPLAY has a compositing manager; false without a display. */
bool isCompositing();

/** Cuts the window (on the desktop, outline in its own coordinates) to the outline where no
    compositing manager runs; does nothing with one, or while the window has no native peer. */
void shapeUnlessCompositing (juce::Component& window, const juce::Path& outline);

} // namespace StatusBar::WindowShape
