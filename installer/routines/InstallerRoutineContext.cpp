#include "installer/routines/InstallerRoutineContext.h"

void InstallerRoutineContext::logLine (const juce::String& line) const
{
    if (log)
        log (line);
}

void InstallerRoutineContext::addError (const juce::String& text) const
{
    if (recordError)
        recordError (text);
}

void InstallerRoutineContext::wait (int milliseconds) const
{
    if (pause)
        pause (milliseconds);
}

CommandOutcome InstallerRoutineContext::run (const juce::String& commandLine) const
{
    if (runCommand)
        return runCommand (commandLine);

    return { false, "Error starting command: " + commandLine };
}
