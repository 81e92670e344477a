#include "installer/routines/UninstallRegistryEntry.h"

#include "SaveInProgressFile.h"
#include "WindowsPlatform.h"
#include "installer/routines/UninstallScript.h"

#include <vector>

namespace
{
struct NamedValue
{
    juce::String name;
    juce::String text;
    juce::String errorKey; // the key named in the error text
};

juce::String getEstimatedSizeText (const juce::File& installLocation)
{
    // The size of the entry itself, as the file system reports it: a folder counts 0.
    const auto bytes = installLocation.existsAsFile() ? installLocation.getSize() : (juce::int64) 0;
    return juce::String (bytes / 1000);
}

std::vector<NamedValue> getValuesBeforeIcon (const UninstallEntry& entry)
{
    std::vector<NamedValue> values{
        { "DisplayName", entry.displayName, "DisplayName" },
        { "DisplayVersion", entry.displayVersion, "DisplayVersion" },
        { "HelpLink", entry.webLink, "HelpLink" },
        { "InstallLocation", WindowsPlatform::toWindowsPath (entry.installLocation), "InstallLocation" },
    };

    for (int i = 0; i < entry.extraPaths.size(); ++i)
        values.push_back ({ "ExtraPath" + juce::String (i), toBackslashes (entry.extraPaths[i]), "ExtraPath" });

    const auto command = getUninstallCommand (toBackslashes (entry.uninstallerPath));

    values.insert (values.end(), {
                                     { "Publisher", entry.publisher, "Publisher" },
                                     { "EstimatedSize", getEstimatedSizeText (entry.installLocation), "EstimatedSize" },
                                     { "UninstallString", command, "UninstallString" },
                                     { "QuietUninstallString", command + " --headless", "QuietUninstallString" },
                                     { "URLInfoAbout", entry.webLink, "URLInfoAbout" },
                                     { "URLUpdateInfo", entry.webLink, "URLUpdateInfo" },
                                 });

    return values;
}

juce::String errorTextFor (const juce::String& key)
{
    return "Error creating Registry " + key + " key";
}

/** Writes "icon.ico" into the main folder; false, with no file left, when it could not be
    written whole (a full disk, a file-size limit). */
bool writeIconFile (const juce::File& iconFile, const void* data, int size)
{
    if (iconFile.exists())
    {
        WindowsPlatform::setFileAttributes (iconFile, 0);
        iconFile.deleteFile();
    }

    iconFile.getParentDirectory().createDirectory();
    const auto numBytes = data != nullptr ? (size_t) juce::jmax (0, size) : (size_t) 0;
    return SaveInProgressFile::replace (iconFile, data, numBytes).wasOk();
}

/** An error text with the stand-in's reason for the failed call, when it gives one. */
juce::String withReason (const juce::String& text)
{
    const auto reason = WindowsPlatform::getLastErrorText();
    return reason.isEmpty() ? text : text + ": " + reason;
}

/** Whether the uninstall command carries the path as it is: a double quote or a control
    character breaks its quoting, and cmd (which runs a ".bat") expands "%" even inside quotes,
    with no escape there. */
bool canCarryUninstallerPath (const juce::String& path)
{
    for (auto p = path.getCharPointer(); !p.isEmpty(); ++p)
        if (*p == '"' || *p < 0x20 || *p == 0x7f)
            return false;

    return !(path.endsWithIgnoreCase (".bat") && path.containsChar ('%'));
}
} // namespace

juce::String getUninstallCommand (const juce::String& uninstallerPath)
{
    if (uninstallerPath.endsWith (".bat"))
        return "cmd.exe /C \"\"" + uninstallerPath + "\"\"";

    return "\"" + uninstallerPath + "\"";
}

bool hasUninstallEntry (const juce::String& appUuid)
{
    return WindowsPlatform::openRegistryKey (WindowsPlatform::RegistryHive::localMachine, getUninstallKeyPath (appUuid));
}

bool setRegistryValue (const juce::String& keyPath, const juce::String& valueName, const juce::String& text)
{
    using namespace WindowsPlatform;

    return openRegistryKey (RegistryHive::localMachine, keyPath) && setRegistryString (RegistryHive::localMachine, keyPath, valueName, text);
}

bool writeUninstallRegistryEntry (const UninstallEntry& entry, const std::function<void (const juce::String&)>& onError)
{
    const auto fail = [&onError] (const juce::String& text)
    {
        if (onError)
            onError (text);

        return false;
    };

    if (!canCarryUninstallerPath (entry.uninstallerPath))
        return fail ("The uninstall entry was not written: the uninstall command cannot carry the path \"" + entry.uninstallerPath + "\"");

    const auto keyPath = getUninstallKeyPath (entry.appUuid);

    if (!WindowsPlatform::createRegistryKey (WindowsPlatform::RegistryHive::localMachine, keyPath))
        return fail (withReason ("Error creating uninstall registry entry"));

    for (const auto& value : getValuesBeforeIcon (entry))
        if (!setRegistryValue (keyPath, value.name, value.text))
            return fail (withReason (errorTextFor (value.errorKey)));

    // A main folder outside the sandbox's drives (an unresolved path) or behind a link gets no
    // icon file: the entry then names none rather than a file somewhere on the host.
    const auto hasFolder = WindowsPlatform::toWindowsPath (entry.installLocation).isNotEmpty() && WindowsPlatform::checkDestination (entry.installLocation.getChildFile ("icon.ico")).wasOk();
    const auto iconFile = hasFolder ? entry.installLocation.getChildFile ("icon.ico") : juce::File();

    if (hasFolder && !writeIconFile (iconFile, entry.iconData, entry.iconSize))
        return fail ("The icon file " + WindowsPlatform::toWindowsPath (iconFile) + " could not be written whole");

    if (!setRegistryValue (keyPath, "DisplayIcon", WindowsPlatform::toWindowsPath (iconFile)))
        return fail (withReason (errorTextFor ("DisplayIcon")));

    if (hasFolder)
        WindowsPlatform::setFileAttributes (iconFile, WindowsPlatform::fileAttributeHidden | WindowsPlatform::fileAttributeReadOnly);

    return true;
}
