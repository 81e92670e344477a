/*
    TrayHost: whether the desktop has a system tray to put a status item into. On X that is
    the owner of the screen's "_NET_SYSTEM_TRAY_S<n>" selection; without one a tray icon would
    only be a small stray window of its own. Asks the X server named by DISPLAY on a connection
    of its own, so it may be called from any thread.
*/

#pragma once

namespace StatusBar::TrayHost
{

/** True when the default screen of DISPLAY has a system-tray host; false without a display. */
bool isPresent();

} // namespace StatusBar::TrayHost
