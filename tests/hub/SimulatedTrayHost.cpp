/*
 * Stands in for a tray manager on its own Xlib connection. The constructor opens the default
 * display, interns the per-screen tray selection, takes it with a 1 x 1 window and announces
 * itself on the root window; the destructor gives the selection up and tears down in reverse.
 * Without a display every step is skipped, and ownsSelection reports false.
 */
#include "SimulatedTrayHost.h"

#include <X11/Xlib.h>

#include <string>

namespace quorvanetest
{

struct SimulatedTrayHost::Connection
{
    Display* display = nullptr;
    Atom selection = None;
    Window window = None;
};

SimulatedTrayHost::SimulatedTrayHost()
    : connection (std::make_unique<Connection>())
{
    auto& c = *connection;
    c.display = XOpenDisplay (nullptr);

    if (c.display == nullptr)
        return;

    const auto screen = DefaultScreen (c.display);
    // The screen number goes into the name, so screen 0 gives _NET_SYSTEM_TRAY_S0.
    const auto name = "_NET_SYSTEM_TRAY_S" + std::to_string (screen);
    c.selection = XInternAtom (c.display, name.c_str(), False);
    c.window = XCreateSimpleWindow (c.display, RootWindow (c.display, screen), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner (c.display, c.selection, c.window, CurrentTime);

    // As every tray manager does, it tells the clients already waiting that it has arrived.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = RootWindow (c.display, screen);
    event.xclient.message_type = XInternAtom (c.display, "MANAGER", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = (long) c.selection;
    event.xclient.data.l[2] = (long) c.window;
    XSendEvent (c.display, event.xclient.window, False, StructureNotifyMask, &event);
    // Synced so the ownership and the announcement reach the server before the constructor
    // returns.
    XSync (c.display, False);
}

SimulatedTrayHost::~SimulatedTrayHost()
{
    auto& c = *connection;

    if (c.display == nullptr)
        return;

    // Given up and synced here, so the next check on another connection sees no host.
    XSetSelectionOwner (c.display, c.selection, None, CurrentTime);
    XDestroyWindow (c.display, c.window);
    XSync (c.display, False);
    XCloseDisplay (c.display);
}

bool SimulatedTrayHost::ownsSelection() const
{
    const auto& c = *connection;
    // Asks the server, so the answer turns false once another client takes the selection.
    return c.display != nullptr && XGetSelectionOwner (c.display, c.selection) == c.window;
}

} // namespace quorvanetest
