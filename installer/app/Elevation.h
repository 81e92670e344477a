/*
    The installer's administrator check and its elevated relaunch, over the Windows layer.

    relaunchElevated starts the installer's own executable once more through the elevation
    prompt ("runas", no arguments: the state file carries everything the elevated copy needs)
    and then asks the running application to quit, except after a failure that was not the
    user's cancel. Message thread: the prompt blocks it while open.
*/

#pragma once

#include <functional>

namespace Zepsonic
{

/** Called with true when the elevated copy was started, false when it was not. */
using ElevationCallback = std::function<void (bool succeeded)>;

/** Whether the process runs with administrator rights (member of the built-in Administrators
    group). Any failure of the check gives false. */
bool isUserAdmin();

/** Starts the own executable elevated. Does nothing (the callback is not called) when the
    process is administrator already or its executable cannot be found. Success: callback
    (true), then a quit request. The user's cancel: callback (false), then a quit request. Any
    other failure: callback (false); the application goes on running. */
void relaunchElevated (ElevationCallback callback);

} // namespace Zepsonic
