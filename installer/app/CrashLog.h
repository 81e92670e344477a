/*
    The installer's crash log: a crash handler that writes the crashing thread's stack
    backtrace to "Installer Crash.log" in the user's roaming application data folder (below
    "Application Support/Zep Sonic/CrashLogs"), replacing an older log.

    Runs on whichever thread crashed; it only formats a text and writes one file.
*/

#pragma once

#include <juce_core/juce_core.h>

namespace Zepsonic::CrashLog
{

/** The log file as a host path; juce::File() when the roaming folder is unknown. */
juce::File getFile();

/** Replaces the log with text, written as 8-bit text without byte-order mark and every line
    feed as "\r\n", whole to a copy beside it that is then renamed over it. False when it could
    not be written whole; an older log then stays as it was. */
bool write (const juce::String& text);

/** The process crash handler: writes the current thread's stack backtrace. */
void writeCrashLog (void*);

} // namespace Zepsonic::CrashLog
