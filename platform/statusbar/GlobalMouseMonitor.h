/*
    GlobalMouseMonitor: a monitor of the mouse-down events (left and right button) that the
    system delivers to other applications, as AppKit's global event monitor offers it. The
    handler learns only that such a click happened. On X the clicks come as XInput2 raw button
    presses on the root window, which are reported without grabbing the pointer; presses on the
    program's own shown windows and wheel steps are left out. Without a display, nothing calls
    the handler except a test through StatusBarTestHooks.h.

    Message thread only: add, remove and the handler's calls.
*/

#pragma once

#include <functional>

namespace StatusBar::GlobalMouseMonitor
{

/** A monitor's token; 0 stands for none. */
using Token = int;

/** Installs a monitor that calls handler for every mouse-down in another application. */
Token add (std::function<void()> handler);

/** Removes the monitor of that token; an unknown token or 0 does nothing. */
void remove (Token token);

} // namespace StatusBar::GlobalMouseMonitor
