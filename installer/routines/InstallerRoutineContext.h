/*
    InstallerRoutineContext: what an installation routine needs of the worker that runs it,
    as plain functions, so the routines build and test without the worker class. The worker
    fills them with its own log, pause, error list and command runner.

    Every member is called on the worker thread; an empty member is skipped.
*/

#pragma once

#include "installer/routines/CommandRunner.h"

#include <juce_core/juce_core.h>

#include <functional>

struct InstallerRoutineContext
{
    /** One line for the installation log. */
    std::function<void (const juce::String&)> log;

    /** Appends a text to the installation's error list. */
    std::function<void (const juce::String&)> recordError;

    /** Waits on the worker's own event; ends early when the worker is asked to stop. */
    std::function<void (int milliseconds)> pause;

    /** Runs a Windows command line to its end, passing its output to the log. */
    std::function<CommandOutcome (const juce::String& commandLine)> runCommand;

    /** Records folders (Windows form, outermost first) as made by this installation, before
        they are made; false when the record cannot be written, and they are then not made. */
    std::function<bool (const juce::StringArray& folders)> recordFolders;

    /** Records a shortcut or link (Windows form) as made by this installation, before it is
        made, so that the uninstall script deletes it; false when the record cannot be
        written, and it is then not made. */
    std::function<bool (const juce::String& path)> recordLink;

    void logLine (const juce::String& line) const;
    void addError (const juce::String& text) const;
    void wait (int milliseconds) const;
    /** The command's outcome; without a runner the command counts as not started. */
    CommandOutcome run (const juce::String& commandLine) const;

    /** Records folder (a host file) when it does not exist yet; true when it was recorded or
        needed no record. */
    bool recordFolderIfMissing (const juce::File& folder) const;

    /** Records the shortcut or link about to be made at file (a host file) when its place is
        empty. One that is already there (an earlier installation's of this product is in the
        record already; another's, or an old copy of a program, is not this installation's)
        is not recorded, so the uninstall script leaves it. True when it was recorded or
        needed no record. */
    bool recordLinkIfPlaceIsEmpty (const juce::File& file) const;
};
