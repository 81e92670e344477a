/*
    The payload's extraction, a step of the installation worker: decides the main folder, then
    extracts for every manifest object the zip entry it names into the object's folder, unpacks
    nested zips next to themselves, runs post-install programs, and works out which files lie
    outside the main folder and which file is the uninstaller.

    Runs on the worker thread; everything it reports goes through the context's functions.
    Nothing is ever written outside an object's folder: entries that lead outside it, through
    a symbolic-linked folder, or that are symbolic links themselves, fail like any other entry.
    A file that is not written whole (a full disk, a file-size limit) fails too and is removed.
*/

#pragma once

#include "installer/core/ManifestObject.h"
#include "installer/routines/CommandRunner.h"

#include <functional>

struct PayloadExtractionContext
{
    /** One line for the installation log. */
    std::function<void (const juce::String&)> log;

    /** Appends a text to the installation's error list. */
    std::function<void (const juce::String&)> recordError;

    /** The worker's stop check: true once it has been asked to stop. */
    std::function<bool()> shouldStop;

    /** Waits on the worker's own event (the pauses around a post-install program). */
    std::function<void (int milliseconds)> pause;

    /** A plain sleep (the pause before each object). */
    std::function<void (int milliseconds)> sleep;

    /** Records folders (Windows form, outermost first) as made by this installation, before
        they are made; false when the record cannot be written, and the folders are not made.
        Nothing is recorded when empty. */
    std::function<bool (const juce::StringArray& folders)> recordFolders;

    /** Runs a command line, logging its output; runCommandWithLogging without a worker when
        empty. */
    std::function<CommandOutcome (const juce::String& commandLine)> runCommand;
};

/** What the extraction leaves for the later steps. Paths in Windows form with backslashes. */
struct PayloadExtractionResult
{
    /** True when a stop request ended the extraction early: nothing more should happen. */
    bool stopped = false;

    /** The main application's folder ("" when it is not on a drive). */
    juce::String mainFolder;

    /** The main application's file; "" when no object is the main application. */
    juce::String mainExecutable;

    /** Extracted files whose folder is not the main folder, in extraction order. */
    juce::StringArray filesOutsideMainFolder;

    /** The extracted uninstaller, or the uninstall script to write; "" when none. */
    juce::String uninstallerFile;

    /** Every folder this extraction created (none that existed before), outer before inner. */
    juce::StringArray createdFolders;
};

/** Extracts payload (a zip archive) as objects say. appName names the uninstall script. */
PayloadExtractionResult extractPayload (const juce::MemoryBlock& payload, const juce::Array<ManifestObject>& objects,
                                        const juce::String& appName, const PayloadExtractionContext& context);
