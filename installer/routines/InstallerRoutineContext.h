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

    void logLine (const juce::String& line) const;
    void addError (const juce::String& text) const;
    void wait (int milliseconds) const;
    /** The command's outcome; without a runner the command counts as not started. */
    CommandOutcome run (const juce::String& commandLine) const;
};
