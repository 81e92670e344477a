/*
    Process control for the installation worker: ending running copies of the programs an
    installation replaces, and checking that one is really gone. Processes are matched by the
    base name of their executable, exactly as written ("Quorvane Hub.exe" matches only a
    process started from a file of that name). Runs on the worker thread and blocks it; the
    log is reached only through the log function it is given.
*/

#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace ProcessControl
{

using LogFunction = std::function<void (const juce::String&)>;

/** Terminates every process whose executable's base name equals processName, logging each
    step. True when at least one process was terminated. */
bool killProcessesByName (const juce::String& processName, LogFunction logFunction);

/** Whether a process whose executable's base name equals processName is running; false when
    the process list cannot be read. */
bool isProcessRunning (const juce::String& processName);

} // namespace ProcessControl
