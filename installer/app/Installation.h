/*
    Zepsonic::Installation: the installation itself, run on the worker thread
    "ZepInstallerWorker" (see InstallerProcess): it reads the user's edited manifest, ends the
    programs that must not run meanwhile, extracts the payload, records the installation (the
    Start Menu shortcut and the legacy link first, so that the uninstall script written next
    deletes them; then the uninstall registry entry and the install-location store), resets
    the hub's ports, and hands the error list and the result to the message thread. Fixed
    pauses between the steps give the system time to settle and the user time to read the log.

    A run that ends with errors removes the folders it made that are still empty, and takes
    them out of the product's folder record unless an uninstall entry refers to the record;
    folders that hold anything, or that were there before, stay, and so does their record.

    Owned by the application object; constructing it starts the thread, deleting it stops it.
*/

#pragma once

#include "installer/app/InstallerProcess.h"
#include "installer/routines/InstallerRoutineContext.h"
#include "installer/routines/PayloadExtraction.h"

#include "Product.h"

namespace Zepsonic
{

struct Installation : public InstallerProcess
{
    /** The error a headless run reports when its manifest lists nothing to install. */
    static const juce::String noObjectsError;

    /** Starts the thread. Message thread. A failed stateFolder (the application's refusal of
        its settings folder, which leads through a link) makes the installation end at once with
        that error, before anything is touched. */
    Installation (juce::ValueTree runtimeTree, juce::ValueTree persistedTree, juce::Result stateFolder = juce::Result::ok());

    /** Stops the thread (waiting at most 2000 ms); no result is posted after a stop. */
    ~Installation() override;

    void run() override;

private:
    /** The manifest's objects once there are any; empty after a stop request, or at once for a
        headless run whose manifest has none. */
    juce::Array<ManifestObject> waitForObjects();

    InstallerRoutineContext makeContext();
    /** Writes folders into the product's record before they are made, and remembers them. */
    bool recordFolders (const juce::StringArray& folders);
    void removeEmptyFoldersOfAFailedRun();
    PayloadExtractionContext makeExtractionContext();
    CommandOutcome runCommand (const juce::String& commandLine);
    void endRunningPrograms();
    /** False when a script was asked for and is not written whole. */
    bool writeUninstallScriptIfAsked (const PayloadExtractionResult& extracted);
    void writeRegistryEntryIfUninstallable (const PayloadExtractionResult& extracted);
    void addStartMenuShortcutIfExecutable (const PayloadExtractionResult& extracted);
    void recordInstallLocation (const Quorvane::Product& product, const PayloadExtractionResult& extracted);
    void resetPorts (const Quorvane::Product& product);
    void runResetTool (const juce::String& tool, int portCount);
    void createLegacyLink();
    void onRegistryError (const juce::String& text);

    const bool headless;
    const juce::Result stateFolder;

    /** Every folder this run recorded before making it (worker thread only). */
    juce::StringArray foldersOfThisRun;
};

} // namespace Zepsonic
