/*
 * Implements the context's helpers so that each one copes with an empty function member. Log,
 * error and pause calls then do nothing, a missing runner reports the command as not started, and
 * the record helpers return true without recording anything.
 */
#include "installer/routines/InstallerRoutineContext.h"

#include "WindowsPlatform.h"

namespace
{
/** Nothing there, not even a dangling link. */
bool isEmptyPlace (const juce::File& file)
{
    // A dangling symbolic link makes exists() false, so isSymbolicLink is checked as well; a place
    // that holds such a link does not count as empty.
    return !file.exists() && !file.isSymbolicLink();
}
} // namespace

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

    // Uses the same text the command runner gives for a program that cannot start.
    return { false, "Error starting command: " + commandLine };
}

bool InstallerRoutineContext::recordFolderIfMissing (const juce::File& folder) const
{
    if (!isEmptyPlace (folder) || recordFolders == nullptr)
        return true;

    // Only this folder is recorded, as a one-element list; its parents are not checked here.
    return recordFolders ({ WindowsPlatform::toWindowsPath (folder) });
}

bool InstallerRoutineContext::recordLinkIfPlaceIsEmpty (const juce::File& file) const
{
    if (!isEmptyPlace (file) || recordLink == nullptr)
        return true;

    return recordLink (WindowsPlatform::toWindowsPath (file));
}
