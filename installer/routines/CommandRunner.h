/*
    Runs one Windows command line as a child process (the driver installer, the port-reset tool,
    a legacy uninstaller) and passes its output, line by line, to the installation log. Runs on
    the worker thread and blocks it until the child ends or the worker is asked to stop (seen at
    the next 32-byte boundary of the output); the child is not ended on a stop.
*/

#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** What a run gave: whether the program started, and its text (the last line that ended with a
    line end, else the output after it; "Error starting command: <command line>" when it did
    not start). */
struct CommandOutcome
{
    bool started = false;
    juce::String text;
};

/** Runs commandLine (Windows form: the caller quotes its program path), logging every line of
    its standard output and error through logFunction (each with its line-end character), and
    then "Process output: " with the text after the last line end, also when the program ended
    right after printing it; a program that printed nothing logs nothing. A worker, when given,
    is checked for a stop request. Nothing is logged for a program that cannot start. */
CommandOutcome runCommandWithLogging (const juce::String& commandLine, const juce::Thread* worker,
                                      std::function<void (const juce::String&)> logFunction);

/** The command line that runs program (Windows form) with its path quoted, followed by the
    arguments text when that is not empty: "\"C:\\a b\\x.exe\" /Silent". */
juce::String quoteProgramCommandLine (const juce::String& programPath, const juce::String& arguments);
