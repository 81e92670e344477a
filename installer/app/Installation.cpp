/*
 * Runs the install steps on a worker thread that the constructor starts and the destructor stops.
 * run waits for manifest objects, and it refuses to go on when the state-folder check failed or
 * the hub is still running. It then removes older installs and extracts the payload. After that
 * come the shortcut, the link, the uninstall script and registry entry, the install location and
 * the port reset. From extraction on, failures are collected in installErrors rather than ending
 * the run. The steps share logging, pauses and command running through the context objects built
 * here.
 */
#include "installer/app/Installation.h"

#include "WindowsPlatform.h"
#include "installer/routines/InstallLocationStore.h"
#include "installer/routines/LegacyHubLink.h"
#include "installer/routines/LegacyProductRemoval.h"
#include "installer/routines/PayloadAssembly.h"
#include "installer/routines/PresetAssociation.h"
#include "installer/routines/ProcessControl.h"
#include "installer/routines/StartMenuShortcut.h"
#include "installer/routines/UninstallRegistryEntry.h"
#include "installer/routines/UninstallScript.h"

namespace BinaryData
{
const char* getNamedResource (const char* resourceNameUTF8, int& dataSizeInBytes);
}

namespace Zepsonic
{

namespace
{
    const juce::String hubExecutableName ("Quorvane Hub.exe");

    /** The text after the last "\\" or "/". */
    juce::String fileNameOf (const juce::String& windowsPath)
    {
        // For C:\a/b.exe the backslash pass leaves a/b.exe and the slash pass then gives b.exe.
        return windowsPath.fromLastOccurrenceOf ("\\", false, false).fromLastOccurrenceOf ("/", false, false);
    }

    /** The text from the last "." when that dot comes after the last separator, else empty. */
    juce::String extensionOf (const juce::String& windowsPath)
    {
        const auto name = fileNameOf (windowsPath);
        // The dot is kept, so App.exe gives .exe; a name without a dot gives an empty string.
        return name.containsChar ('.') ? name.fromLastOccurrenceOf (".", true, false) : juce::String();
    }

    bool isExistingFile (const juce::String& windowsPath)
    {
        return windowsPath.isNotEmpty() && WindowsPlatform::toHostPath (windowsPath).existsAsFile();
    }

    juce::String folderOf (const juce::String& windowsPath)
    {
        // Slashes become backslashes first, so C:/x/un.bat gives C:\x.
        return windowsPath.replaceCharacter ('/', '\\').upToLastOccurrenceOf ("\\", false, false);
    }
} // namespace

const juce::String Installation::noObjectsError ("Installation failed. The installer lists no files to install.");

Installation::Installation (juce::ValueTree runtimeTree, juce::ValueTree persistedTree, juce::Result stateFolderCheck)
    : InstallerProcess (std::move (runtimeTree), std::move (persistedTree)),
      headless (runtimeProperties.getRunningHeadless()),
      stateFolder (std::move (stateFolderCheck))
{
    // The thread starts inside the constructor, so every member that run uses must already be set
    // up in the initialiser list above.
    startThread (juce::Thread::Priority::normal);
}

Installation::~Installation()
{
    // The worker is stopped here, while the members that run uses still exist.
    stopWorker();
}

juce::Array<ManifestObject> Installation::waitForObjects()
{
    for (;;)
    {
        // The objects are read again each round, because the pages may fill the manifest while
        // this waits.
        auto objects = manifest.getObjects();

        // Nobody can add objects to a headless run: waiting would never end.
        if (!objects.isEmpty() || headless)
            return objects;

        // A false pause is treated as a stop: an empty list comes back, and run checks
        // threadShouldExit next.
        if (!pause (100))
            return {};
    }
}

InstallerRoutineContext Installation::makeContext()
{
    InstallerRoutineContext context;
    context.log = getLogFunction();
    // Errors from the routines land in the same list that the installation reports at its end.
    context.recordError = [this] (const juce::String& text)
    { installErrors.add (text); };
    context.pause = [this] (int milliseconds)
    { pause (milliseconds); };
    context.runCommand = [this] (const juce::String& commandLine)
    { return runCommand (commandLine); };
    context.recordFolders = [this] (const juce::StringArray& folders)
    { return recordFolders (folders); };
    // The uuid is captured by value when the context is built.
    context.recordLink = [uuid = manifest.getAppUuid()] (const juce::String& path)
    { return addToLinkRecord (uuid, path); };
    return context;
}

bool Installation::recordFolders (const juce::StringArray& folders)
{
    // The folders are also kept for this run alone, so removeEmptyFoldersOfAFailedRun knows what
    // it may take away.
    foldersOfThisRun.addArray (folders);
    return addToFolderRecord (manifest.getAppUuid(), folders);
}

PayloadExtractionContext Installation::makeExtractionContext()
{
    PayloadExtractionContext context;
    context.log = getLogFunction();
    context.recordError = [this] (const juce::String& text)
    { installErrors.add (text); };
    // Lets the extraction see a stop request made to the worker thread.
    context.shouldStop = [this]
    { return threadShouldExit(); };
    context.pause = [this] (int milliseconds)
    { pause (milliseconds); };
    context.recordFolders = [this] (const juce::StringArray& folders)
    { return recordFolders (folders); };
    context.sleep = [] (int milliseconds)
    { juce::Thread::sleep (milliseconds); };
    context.runCommand = [this] (const juce::String& commandLine)
    { return runCommand (commandLine); };
    return context;
}

CommandOutcome Installation::runCommand (const juce::String& commandLine)
{
    return runCommandWithLogging (commandLine, this, getLogFunction());
}

void Installation::endRunningPrograms()
{
    // Running copies of both programs are ended before any file is replaced, and each kill is
    // logged through the shared log function.
    ProcessControl::killProcessesByName ("Partiscope.exe", getLogFunction());
    ProcessControl::killProcessesByName (hubExecutableName, getLogFunction());
}

void Installation::run()
{
    // Returns once objects exist or a stop comes, or returns at once when headless.
    const auto objects = waitForObjects();

    if (threadShouldExit())
        return;

    // A headless run with an empty manifest ends here with an error instead of waiting.
    if (objects.isEmpty())
    {
        installErrors.add (noObjectsError);
        finishInstallation();
        return;
    }

    // Someone made a link in the user's folders where this elevated process keeps its state:
    // nothing more is done on a machine prepared like that.
    if (stateFolder.failed())
    {
        installErrors.add ("Installation failed. " + stateFolder.getErrorMessage());
        finishInstallation();
        return;
    }

    const auto appName = manifest.getAppName();
    log ("Installing " + appName + " v" + manifest.getAppVersion());

    const auto context = makeContext();
    endRunningPrograms();

    log ("... waiting for system to become install-ready...");
    // Gives the ended processes time to exit before the hub check below.
    pause (3000);

    if (ProcessControl::isProcessRunning (hubExecutableName))
    {
        // Nothing has been touched yet.
        installErrors.add ("Installation failed. Please close all instances of Partiscope and/or any DAW that is still running and restart the installation.");
        finishInstallation();
        return;
    }

    removeLegacyInstallation (context);

    // A stop during this pause ends the run without finishInstallation.
    if (!pause (1000))
        return;

    const auto payload = PayloadAssembly::assemblePayload (getEmbeddedResourceTable());
    // A stopped extraction ends the run before any later step runs, and without
    // finishInstallation.
    const auto extracted = extractPayload (*payload, objects, appName, makeExtractionContext());

    if (extracted.stopped)
        return;

    // From here on the steps always run to their end. The shortcut and the link come before
    // the uninstall script, which deletes those this installation made.
    addStartMenuShortcutIfExecutable (extracted);
    createLegacyLink();

    // An uninstall entry is never registered for a script that was not written whole.
    if (writeUninstallScriptIfAsked (extracted))
        writeRegistryEntryIfUninstallable (extracted);

    // recordInstallLocation acts only when the entry found has a name and is of the application
    // kind; resetPorts takes its port count from it.
    const auto product = Quorvane::findProductByName (appName);
    recordInstallLocation (product, extracted);
    resetPorts (product);

    // Only a run with errors removes its empty folders; a run without errors keeps even the empty
    // ones.
    if (!installErrors.isEmpty())
        removeEmptyFoldersOfAFailedRun();

    finishInstallation();
}

bool Installation::writeUninstallScriptIfAsked (const PayloadExtractionResult& extracted)
{
    // Without a .bat uninstaller no script is written, and this counts as success, so the registry
    // step still gets its turn.
    if (extensionOf (extracted.uninstallerFile) != ".bat")
        return true;

    UninstallScriptContents contents;
    contents.appName = manifest.getAppName();
    if (extracted.mainExecutable.isNotEmpty())
        contents.files.add (extracted.mainExecutable);
    contents.files.addArray (extracted.filesOutsideMainFolder);
    contents.keyPath = getUninstallKeyPath (manifest.getAppUuid());
    contents.scriptFolder = folderOf (extracted.uninstallerFile);
    // The script is given every folder and link recorded for this uuid.
    contents.createdFolders = readFolderRecord (manifest.getAppUuid());
    contents.createdLinks = readLinkRecord (manifest.getAppUuid());
    contents.folderRecordKeyPath = getFolderRecordKeyPath (manifest.getAppUuid());

    // The uninstall entry's icon, written after the script (writeRegistryEntryIfUninstallable).
    if (extracted.mainFolder.isNotEmpty())
        contents.recordFiles.add (extracted.mainFolder.trimCharactersAtEnd ("\\") + "\\icon.ico");

    const auto scriptFile = WindowsPlatform::toHostPath (extracted.uninstallerFile);
    // The destination is vetted before writing; a refusal skips the write and is reported the same
    // way as a failed write.
    auto result = WindowsPlatform::checkDestination (scriptFile);

    if (result.wasOk())
        result = writeUninstallScript (scriptFile, contents);

    // A refused or unwritten script leaves the product without an uninstaller: an error of
    // the installation, not a line in the log only.
    if (result.failed())
    {
        installErrors.add (result.getErrorMessage());
        log ("   >> error : " + result.getErrorMessage());
    }

    return result.wasOk();
}

void Installation::writeRegistryEntryIfUninstallable (const PayloadExtractionResult& extracted)
{
    // The check is on the disk, not the extension, so an uninstaller that is not a script also
    // gets an entry when it exists.
    if (!isExistingFile (extracted.uninstallerFile))
        return;

    log ("Creating registry entries...");

    UninstallEntry entry;
    entry.displayName = manifest.getAppName();
    entry.displayVersion = manifest.getAppVersion();
    entry.appUuid = manifest.getAppUuid();
    entry.publisher = manifest.getCompanyName();
    entry.installLocation = WindowsPlatform::toHostPath (extracted.mainFolder);
    entry.extraPaths = extracted.filesOutsideMainFolder;
    entry.uninstallerPath = extracted.uninstallerFile;
    entry.webLink = manifest.getWebLink();
    // The icon bytes come from the embedded resources, and the call writes their size into
    // entry.iconSize.
    entry.iconData = BinaryData::getNamedResource ("registry_ico", entry.iconSize);

    pause (500);
    // Registry errors come back through onRegistryError, which turns them into installation
    // errors.
    writeUninstallRegistryEntry (entry, [this] (const juce::String& text)
                                 { onRegistryError (text); });
}

void Installation::onRegistryError (const juce::String& text)
{
    log ("Error creating registry entry...");
    installErrors.add ("Error creating registry entry... Please contact support.");
    log (text);
    pause (2500);
}

void Installation::addStartMenuShortcutIfExecutable (const PayloadExtractionResult& extracted)
{
    // Only an existing file ending in .exe gets a shortcut; anything else just takes the trailing
    // pause.
    if (isExistingFile (extracted.mainExecutable) && extensionOf (extracted.mainExecutable) == ".exe")
    {
        log ("Adding " + fileNameOf (extracted.mainExecutable) + " to Start Menu...");
        // A failed shortcut is only logged and is never added to installErrors.
        const auto added = addStartMenuShortcut (WindowsPlatform::toHostPath (extracted.mainExecutable), makeContext());
        pause (500);
        log (juce::String ("   >> ") + (added ? "Success!" : "error"));
        pause (1000);
    }

    pause (500);
}

void Installation::recordInstallLocation (const Quorvane::Product& product, const PayloadExtractionResult& extracted)
{
    if (product.name.isNotEmpty() && product.kind == Quorvane::Product::applicationKind)
    {
        log ("Trying to write Quorvane install location file...");
        // Stored with backslashes only.
        const auto executable = extracted.mainExecutable.replaceCharacter ('/', '\\');

        if (setInstallLocation (product, executable))
        {
            log ("Quorvane installation file written successfully.");

            // The preset association is registered for two products only, and only after their
            // location was written.
            if (product.name == "Partiscope" || product.name == "Partiscope 2")
                registerPresetAssociation (makeContext(), executable);
        }
        else
        {
            installErrors.add ("Error writing Quorvane install location file");
            log ("Error writing Quorvane install location file");
        }
    }

    pause (500);
}

void Installation::resetPorts (const Quorvane::Product& product)
{
    const auto commonAppData = WindowsPlatform::getKnownFolderPath (WindowsPlatform::KnownFolder::commonAppData);
    // The reset tool is expected below the common application data folder.
    const auto tool = commonAppData + "\\Quorvane\\Quorvane Hub\\Reset Quorvane Ports.exe";

    // A missing tool is only a warning in the log, not an installation error.
    if (commonAppData.isNotEmpty() && isExistingFile (tool))
    {
        log ("Modifying your Quorvane Port setup, this might take a while depending on your system...");
        runResetTool (tool, product.portsPerBank);
    }
    else
    {
        log ("Warning: Quorvane Ports not didn't reset, because reset tool was not found. Please contact support if you encounter issues.");
    }

    pause (2300);
}

void Installation::runResetTool (const juce::String& tool, int portCount)
{
    // The tool runs with administrator rights: only from where this installation put it.
    auto outcome = WindowsPlatform::checkDestination (WindowsPlatform::toHostPath (tool));

    if (outcome.wasOk())
    {
        // The product's port count is the tool's only argument; a command that did not start
        // becomes a failure carrying its text.
        const auto run = runCommand (quoteProgramCommandLine (tool, juce::String (portCount)));
        outcome = run.started ? juce::Result::ok() : juce::Result::fail (run.text);
    }

    if (outcome.wasOk())
        return;

    log ("   >> error : " + outcome.getErrorMessage());
    installErrors.add ("Error modifying your Quorvane Port setup.\nSystem message: " + outcome.getErrorMessage());
}

void Installation::createLegacyLink()
{
    const auto outcome = createLegacyHubLink (makeContext());
    pause (500);

    // A hub that is not installed is logged as such and is not an error; any other failure only
    // logs "error".
    if (outcome == LegacyHubLinkOutcome::hubNotInstalled)
        log ("   >> Not made: Quorvane Hub is not installed at " + getLegacyHubLinkTarget());
    else
        log (juce::String ("   >> ") + (outcome == LegacyHubLinkOutcome::made ? "Success!" : "error"));

    pause (1000);
}

void Installation::removeEmptyFoldersOfAFailedRun()
{
    // Collects only the folders actually deleted, which are the only ones later taken out of the
    // record.
    juce::StringArray removed;

    // Deepest first, so that a folder whose only content was an empty folder of this run goes
    // too. rmdir refuses a folder that holds anything; a link is never followed.
    for (const auto& folder : deepestFirst (foldersOfThisRun))
    {
        const auto host = WindowsPlatform::toHostPath (folder);

        // Each condition must hold in turn; any that fails leaves the folder on disk and listed in
        // the record.
        if (host.isDirectory() && !host.isSymbolicLink() && WindowsPlatform::checkDestination (host).wasOk() && host.deleteFile())
            removed.add (folder);
    }

    // An uninstall entry's script names the record's folders and deletes the record itself.
    if (!hasUninstallEntry (manifest.getAppUuid()))
        removeFromFolderRecord (manifest.getAppUuid(), removed);
}

} // namespace Zepsonic
