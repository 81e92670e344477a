/*
    GlobalMouseMonitor: a monitor of the mouse-down events (left and right button) that the
    system delivers to other applications, as AppKit's global event monitor offers it. The
    handler learns only that such a click happened. On X the clicks come as XInput2 raw button
    presses on the root window, which are reported without grabbing the pointer; presses on the
    program's own shown windows and wheel steps are left out. A raw press carries no position
    and may be read after the pointer has moved on, so where it happened is told by the pointer's
    crossings of the own windows, which come in order with the presses. Without a display,
    nothing calls the handler except a test through StatusBarTestHooks.h. While a monitor is
    installed, the program's windows also get the clicks that one of JUCE's own requests has
    read off the display (see internal/JuceEventDrain.h): a program shows its popups, its only
    windows, while it watches for clicks outside them.

    Message thread only: add, remove, watchOwnWindow and the handler's calls.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace StatusBar::GlobalMouseMonitor
{

/** A monitor's token; 0 stands for none. */
using Token = int;

/** Installs a monitor that calls handler for every mouse-down in another application. */
Token add (std::function<void()> handler);

/** Removes the monitor of that token; an unknown token or 0 does nothing. */
void remove (Token token);

/** Lets the monitors tell presses on one of the program's windows from the moment it shows:
    called once the component is on the desktop and before it is made visible, while a monitor
    is installed. A window shown without it is looked at when the next event is read, and a
    press read then is judged by where the pointer is at that moment. */
void watchOwnWindow (juce::Component& window);

} // namespace StatusBar::GlobalMouseMonitor
