/*
    Ending the installer's process from inside the code that the shutdown deletes (the
    application's own initialise, the worker's result handler): the application is shut down
    and deleted, JUCE's singletons and the message manager go, and the process ends at once,
    without returning into any of them.

    Message thread.
*/

#pragma once

namespace Zepsonic
{

/** Flushes standard output, shuts the application and JUCE down as a forced termination does,
    and ends the process with exitCode. Never returns: the caller must not touch anything of
    its own before calling it that the shutdown could still need, and nothing after. */
[[noreturn]] void shutDownAndExit (int exitCode);

} // namespace Zepsonic
