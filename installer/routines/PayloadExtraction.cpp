#include "installer/routines/PayloadExtraction.h"
#include "installer/routines/PayloadAssembly.h"

#include "StrictUtf8.h"
#include "WindowsPlatform.h"

namespace
{
/** Runs one extraction with the context's functions, skipping those left empty. */
class Extraction
{
public:
    Extraction (const juce::MemoryBlock& payloadToRead, const juce::String& name, const PayloadExtractionContext& contextToUse)
        : stream (payloadToRead, false), zip (stream), appName (name), context (contextToUse)
    {
    }

    PayloadExtractionResult run (const juce::Array<ManifestObject>& allObjects)
    {
        const auto objects = withReadablePaths (allObjects);

        if (!findMainFolder (objects))
            return stoppedResult();

        for (auto& object : objects)
        {
            if (shouldStop())
                return stoppedResult();

            sleep (300);

            if (!installObject (object))
                return stoppedResult();
        }

        return result;
    }

private:
    juce::MemoryInputStream stream;
    juce::ZipFile zip;
    juce::String appName;
    const PayloadExtractionContext& context;
    PayloadExtractionResult result;
    juce::File mainFolder;

    //==============================================================================
    static juce::String resolved (const juce::String& path)
    {
        auto copy = path;
        PayloadAssembly::resolvePathPlaceholders (copy);
        return copy;
    }

    /** The objects whose path and folder are UTF-8 text; each other one is reported as failed.
        JUCE's path functions run past the end of a text that is not UTF-8. */
    juce::Array<ManifestObject> withReadablePaths (const juce::Array<ManifestObject>& objects) const
    {
        juce::Array<ManifestObject> readable;

        for (const auto& object : objects)
        {
            if (Zepsonic::isStrictUtf8 (object.objectPath) && Zepsonic::isStrictUtf8 (object.defaultInstallPath))
                readable.add (object);
            else if (context.recordError != nullptr)
                context.recordError ("Error installing an object whose path is not UTF-8 text.");
        }

        return readable;
    }

    bool shouldStop() const { return context.shouldStop != nullptr && context.shouldStop(); }

    void log (const juce::String& line) const
    {
        if (context.log != nullptr)
            context.log (line);
    }

    void sleep (int milliseconds) const
    {
        if (context.sleep != nullptr)
            context.sleep (milliseconds);
    }

    void pause (int milliseconds) const
    {
        if (context.pause != nullptr)
            context.pause (milliseconds);
    }

    PayloadExtractionResult stoppedResult()
    {
        result.stopped = true;
        return result;
    }

    /** Creates a folder, remembering every level of it that did not exist before, outermost
        first: the uninstall script removes the product's own folders only when the
        installation made them. The levels are handed to the context's record before any is
        made, so that a run killed in between leaves them known; no record, no folder. */
    juce::Result createFolder (const juce::File& folder)
    {
        if (folder == juce::File() || folder.isDirectory())
            return juce::Result::ok();

        juce::Array<juce::File> missing;
        for (auto f = folder; !f.exists() && f.getParentDirectory() != f; f = f.getParentDirectory())
            missing.insert (0, f);

        juce::StringArray paths;
        for (const auto& level : missing)
            paths.add (WindowsPlatform::toWindowsPath (level));

        if (context.recordFolders != nullptr && !context.recordFolders (paths))
        {
            const auto reason = WindowsPlatform::getLastErrorText();
            return juce::Result::fail ("The folder " + WindowsPlatform::toWindowsPath (folder) + " was not made: the record of the folders this installation makes could not be written" + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String()));
        }

        auto created = folder.createDirectory();

        if (created.wasOk())
            for (const auto& path : paths)
                result.createdFolders.addIfNotAlreadyThere (path);

        return created;
    }

    //==============================================================================
    bool findMainFolder (const juce::Array<ManifestObject>& objects)
    {
        juce::String mainFolderPath;
        juce::String mainObjectPath;

        for (auto& object : objects)
        {
            if (shouldStop())
                return false;

            if (object.isMainApplication)
            {
                mainFolderPath = resolved (object.defaultInstallPath);
                mainObjectPath = object.objectPath;
            }
        }

        if (mainFolderPath.isEmpty() && !objects.isEmpty())
            mainFolderPath = resolved (objects.getFirst().defaultInstallPath);

        mainFolder = WindowsPlatform::toHostPath (mainFolderPath);
        if (mainFolder == juce::File())
            return true;

        result.mainFolder = WindowsPlatform::toWindowsPath (mainFolder);
        if (mainObjectPath.isNotEmpty())
            result.mainExecutable = WindowsPlatform::toWindowsPath (fileInFolder (mainFolderPath, mainObjectPath));

        // A folder that leads through a link is left alone; its objects fail on their own.
        // A failure here is the main object's own error, when it is extracted.
        if (WindowsPlatform::checkDestination (mainFolder).wasOk())
            createFolder (mainFolder);

        return true;
    }

    /** The host file of objectPath inside the folder, or juce::File() when the folder is not on
        a drive or the path, once resolved, leaves it ("..", a drive of its own). */
    static juce::File fileInFolder (const juce::String& folderPath, const juce::String& objectPath)
    {
        const auto folder = WindowsPlatform::toHostPath (folderPath);
        const auto file = WindowsPlatform::toHostPath (folderPath + "\\" + objectPath);
        return folder != juce::File() && file.isAChildOf (folder) ? file : juce::File();
    }

    /** The index of the first entry stored under the object's path, -1 when there is none, or
        -2 after a stop request. */
    int findEntry (const juce::String& objectPath)
    {
        auto storedName = objectPath.replaceCharacter ('/', '\\');

        for (int i = 0; i < zip.getNumEntries(); ++i)
        {
            if (shouldStop())
                return -2;

            if (zip.getEntry (i)->filename == storedName)
                return i;
        }

        return -1;
    }

    static juce::Result extractEntry (juce::ZipFile& archive, int index, const juce::File& folder)
    {
        auto* entry = archive.getEntry (index);

        // JUCE's path functions run past the end of a name that is not UTF-8.
        if (!Zepsonic::isStrictUtf8 (entry->filename))
            return juce::Result::fail ("An entry's name is not UTF-8 text");

        if (entry->isSymbolicLink)
            return juce::Result::fail ("Entry " + entry->filename + " is a symbolic link");

        auto outcome = archive.uncompressEntry (index, folder, juce::ZipFile::OverwriteFiles::yes, juce::ZipFile::FollowSymlinks::no);
        return outcome.wasOk() ? checkWrittenWhole (*entry, folder) : outcome;
    }

    /** The zip reader ignores failed writes (a full disk, a file-size limit): the file it leaves
        must hold exactly the entry's bytes. A file cut short is removed, so that nothing half
        written stays behind as if it were installed. */
    static juce::Result checkWrittenWhole (const juce::ZipFile::ZipEntry& entry, const juce::File& folder)
    {
        const auto name = entry.filename.replaceCharacter ('\\', '/');

        if (name.endsWithChar ('/'))
            return juce::Result::ok(); // a folder entry

        const auto file = folder.getChildFile (name);
        const auto written = file.existsAsFile() ? file.getSize() : (juce::int64) -1;

        if (written == entry.uncompressedSize)
            return juce::Result::ok();

        file.deleteFile();
        return juce::Result::fail ("The file " + WindowsPlatform::toWindowsPath (file) + " could not be written whole (" + juce::String (juce::jmax ((juce::int64) 0, written)) + " of " + juce::String (entry.uncompressedSize) + " bytes); the disk may be full");
    }

    /** Unpacks an extracted zip next to itself, stopping at the first entry that fails. */
    static juce::Result unpackNestedZip (const juce::File& zipFile)
    {
        juce::ZipFile inner (zipFile);

        for (int i = 0; i < inner.getNumEntries(); ++i)
        {
            auto entryResult = extractEntry (inner, i, zipFile.getParentDirectory());
            if (entryResult.failed())
                return entryResult;
        }

        return juce::Result::ok();
    }

    bool isMainFolder (const juce::File& folder) const
    {
        return WindowsPlatform::toWindowsPath (folder).equalsIgnoreCase (result.mainFolder);
    }

    /** Installs one object; false after a stop request. */
    bool installObject (const ManifestObject& object)
    {
        auto index = findEntry (object.objectPath);
        if (index == -2)
            return false;

        auto folderPath = resolved (object.defaultInstallPath);
        auto folder = WindowsPlatform::toHostPath (folderPath);
        auto extractedFile = fileInFolder (folderPath, object.objectPath);
        auto outcome = juce::Result::ok();

        if (index < 0)
        {
            outcome = juce::Result::fail ("The payload holds no file " + object.objectPath);
        }
        else
        {
            log ("Installing " + zip.getEntry (index)->filename + "...");
            outcome = checkObjectDestination (folderPath, object.objectPath, extractedFile);

            if (outcome.wasOk())
                outcome = createFolder (folder);

            if (outcome.wasOk())
                outcome = extractEntry (zip, index, folder);
        }

        // Only a file that was really extracted counts for the later steps (the uninstall
        // script beside it, the registry entry, the files to remove).
        const auto wasExtracted = outcome.wasOk();

        if (wasExtracted)
            outcome = afterExtraction (object, folder, extractedFile);

        if (shouldStop())
            return false;

        if (object.runPostInstall && outcome.wasOk())
            outcome = runPostInstall (object, extractedFile);

        if (object.createUninstallBatScript && wasExtracted)
            result.uninstallerFile = WindowsPlatform::toWindowsPath (extractedFile.getSiblingFile (
                juce::File::createLegalFileName ("Uninstall " + appName + ".bat")));

        log ("   >> " + juce::String (outcome.wasOk() ? "Success!" : "error : ") + outcome.getErrorMessage());

        if (outcome.failed() && context.recordError != nullptr)
            context.recordError ("Error installing " + folderPath + ".\nMake sure the file is not in use and run the installer again.\nSystem message: " + outcome.getErrorMessage());

        return true;
    }

    /** Checked before anything of the object is written: its file must lie inside its folder,
        and neither may lead through a link (see WindowsPlatform::checkDestination). */
    static juce::Result checkObjectDestination (const juce::String& folderPath, const juce::String& objectPath,
                                                const juce::File& extractedFile)
    {
        if (WindowsPlatform::toHostPath (folderPath) == juce::File())
            return juce::Result::fail ("The folder " + folderPath + " is not on a drive");

        if (extractedFile == juce::File())
            return juce::Result::fail ("The file " + objectPath + " would lie outside the folder " + folderPath);

        return WindowsPlatform::checkDestination (extractedFile);
    }

    juce::Result afterExtraction (const ManifestObject& object, const juce::File& folder, const juce::File& extractedFile)
    {
        if (!isMainFolder (folder))
            result.filesOutsideMainFolder.add (WindowsPlatform::toWindowsPath (extractedFile));

        if (object.isUninstaller)
            result.uninstallerFile = WindowsPlatform::toWindowsPath (extractedFile);

        if (extractedFile.getFileExtension() != ".zip")
            return juce::Result::ok();

        auto nested = unpackNestedZip (extractedFile);
        if (nested.wasOk())
            extractedFile.deleteFile();
        else
            log ("Error unzipping " + WindowsPlatform::toWindowsPath (extractedFile) + ".\nSystem message: " + nested.getErrorMessage());

        return nested;
    }

    juce::Result runPostInstall (const ManifestObject& object, const juce::File& extractedFile)
    {
        log ("Running " + object.objectName + "...");
        pause (500);

        auto commandLine = quoteProgramCommandLine (WindowsPlatform::toWindowsPath (extractedFile), "/Silent");
        auto outcome = context.runCommand != nullptr ? context.runCommand (commandLine)
                                                     : runCommandWithLogging (commandLine, nullptr, context.log);
        pause (500);

        return outcome.started ? juce::Result::ok() : juce::Result::fail (outcome.text);
    }
};
} // namespace

PayloadExtractionResult extractPayload (const juce::MemoryBlock& payload, const juce::Array<ManifestObject>& objects,
                                        const juce::String& appName, const PayloadExtractionContext& context)
{
    return Extraction (payload, appName, context).run (objects);
}
