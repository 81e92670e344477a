/*
    AppKitApplication: the narrow interface to the shared application object of macOS
    (NSApplication) that the application base needs: choose the activation policy (whether the
    program shows a Dock icon and a menu bar) and activate the program.

    Stateless from the caller's view; call it from the message thread. On platforms without
    AppKit nothing visible happens: the stand-in only records the requests, which tests read
    through AppKitApplicationTestHooks.h.
*/

#pragma once

namespace Zepsonic
{

struct AppKitApplication
{
    /** NSApplicationActivationPolicy values. */
    enum ActivationPolicy
    {
        regular = 0,   // Dock icon and menu bar
        accessory = 1, // no Dock icon, may show windows
        prohibited = 2 // no Dock icon, no menu bar
    };

    /** Asks the shared application object to use the given activation policy. */
    static void setActivationPolicy (ActivationPolicy policy);

    /** Brings the application to the front (activateIgnoringOtherApps:). */
    static void activate (bool ignoringOtherApps);
};

} // namespace Zepsonic
