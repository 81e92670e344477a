// Shortcuts as JSON records, symbolic links as host links to the mapped target, and file
// attributes (read-only from the host's permission bits, hidden from "attributes.json").

#include "WindowsPlatform.h"
#include "internal/SandboxTables.h"

#include "SaveInProgressFile.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace WindowsPlatform
{

namespace
{
    const juce::String shortcutType ("QuorvaneWindowsShortcut");

    juce::File getAttributesFile()
    {
        return Internal::getSandboxFile ("attributes.json");
    }

    /** The attribute table's key of a file: its Windows path in lower case (or its host path
        outside the sandbox). */
    juce::String getAttributesKey (const juce::File& file)
    {
        auto windowsPath = toWindowsPath (file);
        return (windowsPath.isNotEmpty() ? windowsPath : file.getFullPathName()).toLowerCase();
    }

    /** The host's identity of a file, so a hidden mark does not pass to a new file of the same
        name. */
    juce::int64 getInode (const juce::File& file)
    {
        struct stat info;
        return stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? static_cast<juce::int64> (info.st_ino) : -1;
    }

    bool isSymbolicLinkEntry (const juce::File& file)
    {
        struct stat info;
        return lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
    }

    bool entryExists (const juce::File& file)
    {
        struct stat info;
        return lstat (file.getFullPathName().toRawUTF8(), &info) == 0;
    }

    /** The host's real path of file's nearest existing folder or file (links resolved). */
    juce::String getRealPathOfExistingPart (juce::File file)
    {
        while (!entryExists (file) && file.getParentDirectory() != file)
            file = file.getParentDirectory();

        char* real = realpath (file.getFullPathName().toRawUTF8(), nullptr);
        const auto path = real != nullptr ? juce::String::fromUTF8 (real) : juce::String();
        free (real);
        return path;
    }

    bool isSameOrInside (const juce::String& path, const juce::String& folder)
    {
        return folder.isNotEmpty() && (path == folder || path.startsWith (folder + "/"));
    }
} // namespace

namespace
{
    /** The first symbolic link among file and its folders below root; juce::File() for none. */
    juce::File findLinkBelowRoot (const juce::File& file, const juce::File& root)
    {
        for (auto part = file; part != root; part = part.getParentDirectory())
            if (isSymbolicLinkEntry (part))
                return part;

        return {};
    }

    bool leadsOutsideRoot (const juce::File& file, const juce::File& root)
    {
        return !isSameOrInside (getRealPathOfExistingPart (file), getRealPathOfExistingPart (root));
    }
} // namespace

juce::Result checkDestination (const juce::File& hostFile)
{
    const auto root = getSandboxRoot();
    const auto windowsPath = toWindowsPath (hostFile);

    if (windowsPath.isEmpty())
        return juce::Result::fail ("The path " + hostFile.getFullPathName() + " is not on a drive");

    if (const auto link = findLinkBelowRoot (hostFile, root); link != juce::File())
        return juce::Result::fail ("The path " + windowsPath + " leads through " + toWindowsPath (link) + ", a link this installation did not make");

    if (leadsOutsideRoot (hostFile, root))
        return juce::Result::fail ("The path " + windowsPath + " leads outside the sandbox");

    return juce::Result::ok();
}

juce::Result Internal::checkSandboxFile (const juce::File& file)
{
    const auto root = getSandboxRoot();
    const auto path = file.getFullPathName();

    if (!file.isAChildOf (root))
        return juce::Result::fail ("The file " + path + " is not inside the sandbox");

    if (const auto link = findLinkBelowRoot (file, root); link != juce::File())
        return juce::Result::fail ("The file " + path + " leads through " + link.getFullPathName() + ", a link the sandbox did not make");

    if (leadsOutsideRoot (file, root))
        return juce::Result::fail ("The file " + path + " leads outside the sandbox");

    return juce::Result::ok();
}

bool createShortcut (const juce::File& linkFile, const Shortcut& shortcut)
{
    const auto path = linkFile.getFullPathName();

    if (!linkFile.getParentDirectory().isDirectory())
        return (Internal::setLastError ("The folder of the shortcut " + path + " does not exist"), false);

    auto* record = new juce::DynamicObject();
    record->setProperty ("type", shortcutType);
    record->setProperty ("target", shortcut.target);
    record->setProperty ("description", shortcut.description);
    record->setProperty ("arguments", shortcut.arguments);
    record->setProperty ("workingFolder", shortcut.workingFolder);
    const auto text = juce::JSON::toString (juce::var (record)).replace ("\r\n", "\n");

    // Written beside and renamed over whatever is there (a link too is replaced, never written
    // through): a shortcut is either saved whole or not at all.
    const auto written = SaveInProgressFile::replace (linkFile, text.toRawUTF8(), text.getNumBytesAsUTF8());

    Internal::setLastError (written.failed() ? "The shortcut " + path + " could not be written: " + written.getErrorMessage() : juce::String());
    return written.wasOk();
}

bool readShortcut (const juce::File& linkFile, Shortcut& shortcut)
{
    juce::var record;
    if (!linkFile.existsAsFile() || juce::JSON::parse (linkFile.loadFileAsString(), record).failed() || record["type"].toString() != shortcutType)
        return false;

    shortcut = { record["target"].toString(), record["description"].toString(),
                 record["arguments"].toString(), record["workingFolder"].toString() };
    return true;
}

bool createSymbolicLink (const juce::File& linkFile, const juce::String& targetPath)
{
    auto target = toHostPath (targetPath);
    if (target == juce::File())
        return false;

    if (isSymbolicLinkEntry (linkFile))
    {
        if (unlink (linkFile.getFullPathName().toRawUTF8()) != 0)
            return false;
    }
    else if (entryExists (linkFile))
    {
        return false;
    }

    return symlink (target.getFullPathName().toRawUTF8(), linkFile.getFullPathName().toRawUTF8()) == 0;
}

bool setFileAttributes (const juce::File& file, int attributes)
{
    if (!file.exists())
        return (Internal::setLastError ("The file " + file.getFullPathName() + " does not exist"), false);

    // Two installers mark their files at the same moment: the table is one file for both.
    auto result = Internal::changeTable (getAttributesFile(), juce::var (new juce::DynamicObject()), [&file, attributes] (juce::var& table)
                                         {
                                             auto key = getAttributesKey (file);
                                             if ((attributes & fileAttributeHidden) != 0)
                                                 table.getDynamicObject()->setProperty (key, getInode (file));
                                             else
                                                 table.getDynamicObject()->removeProperty (key);

                                             return juce::Result::ok(); });

    if (result.wasOk() && !file.setReadOnly ((attributes & fileAttributeReadOnly) != 0))
        result = juce::Result::fail ("The permissions of " + file.getFullPathName() + " could not be changed");

    Internal::setLastError (result.getErrorMessage());
    return result.wasOk();
}

int getFileAttributes (const juce::File& file)
{
    struct stat info;
    if (stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return 0;

    int attributes = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? fileAttributeReadOnly : 0;

    std::lock_guard<std::recursive_mutex> guard (Internal::getTableLock());
    juce::var table;

    // Whether it is hidden is unknown then: the read-only bit is all there is to give.
    const auto read = Internal::readTable (getAttributesFile(), juce::var (new juce::DynamicObject()), table);
    Internal::setLastError (read.getErrorMessage());

    auto stored = table[juce::Identifier (getAttributesKey (file))];

    if (!stored.isVoid() && static_cast<juce::int64> (stored) == static_cast<juce::int64> (info.st_ino))
        attributes |= fileAttributeHidden;

    return attributes;
}

} // namespace WindowsPlatform
