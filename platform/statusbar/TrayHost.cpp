#include "TrayHost.h"

#include <X11/Xlib.h>

#include <memory>
#include <string>

namespace StatusBar::TrayHost
{

bool isPresent()
{
    // XOpenDisplay reads DISPLAY itself and fails without it or when the server is not there.
    const std::unique_ptr<Display, int (*) (Display*)> display (XOpenDisplay (nullptr), XCloseDisplay);

    if (display == nullptr)
        return false;

    const auto selectionName = "_NET_SYSTEM_TRAY_S" + std::to_string (DefaultScreen (display.get()));
    const auto selection = XInternAtom (display.get(), selectionName.c_str(), True);

    // An atom nobody has made yet cannot be owned.
    if (selection == None)
        return false;

    return XGetSelectionOwner (display.get(), selection) != None;
}

} // namespace StatusBar::TrayHost
