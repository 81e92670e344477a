/*
 * Matches processes by exact, case-sensitive base name against one snapshot from
 * WindowsPlatform::enumerateProcesses, and either terminates each match or reports whether one
 * exists. The optional log function is reached only through logLine, which drops the line when the
 * function is empty.
 */
#include "installer/routines/ProcessControl.h"

#include "WindowsPlatform.h"

namespace ProcessControl
{

namespace
{
    void logLine (const LogFunction& logFunction, const juce::String& line)
    {
        if (logFunction != nullptr)
            logFunction (line);
    }
} // namespace

bool killProcessesByName (const juce::String& processName, LogFunction logFunction)
{
    logLine (logFunction, "Checking for process: " + processName);

    juce::Array<WindowsPlatform::ProcessInfo> processes;
    if (!WindowsPlatform::enumerateProcesses (processes))
    {
        logLine (logFunction, " - - EnumProcesses failed.");
        return false;
    }

    bool terminatedAny = false;

    // Every match is attempted even after one fails, so the result is true if any single
    // termination succeeded.
    for (auto& process : processes)
    {
        if (process.baseName != processName)
            continue;

        logLine (logFunction, " - - Found running process: " + processName + ", attempting to terminate...");

        if (WindowsPlatform::terminateProcess (process.id))
            terminatedAny = true;
        else
            logLine (logFunction, " - - Failed to terminate process. May require elevated privileges.");
    }

    return terminatedAny;
}

bool isProcessRunning (const juce::String& processName)
{
    juce::Array<WindowsPlatform::ProcessInfo> processes;
    // A failed enumeration reads as not running, so a caller polling for exit sees the process as
    // gone.
    if (!WindowsPlatform::enumerateProcesses (processes))
        return false;

    for (auto& process : processes)
        if (process.baseName == processName)
            return true;

    return false;
}

} // namespace ProcessControl
