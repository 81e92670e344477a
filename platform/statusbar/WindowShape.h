/*
    WindowShape: rounded windows on any desktop. Transparent parts of a window show the desktop
    only where a compositing manager (the owner of "_NET_WM_CM_S<n>") blends a window of a
    32-bit visual; JUCE keeps a window's see-through background colour exactly then and makes
    it opaque otherwise (juce::ResizableWindow::setBackgroundColour), and X then shows the
    window's whole rectangle. A window whose background came out opaque is therefore cut to its
    outline (X Shape extension); a see-through one keeps its rectangle, so that its smooth edge
    blends with the desktop.

    Message thread only.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace StatusBar::WindowShape
{

/** Cuts the window (on the desktop, outline in its own coordinates) to the outline unless the
    window is see-through (not opaque, with a background colour that JUCE left see-through);
    does nothing while the window has no native peer. */
void shapeUnlessSeeThrough (juce::ResizableWindow& window, const juce::Path& outline);

} // namespace StatusBar::WindowShape
