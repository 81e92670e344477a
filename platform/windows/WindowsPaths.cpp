// Sandbox root, drive paths, known folders, the own executable and the administrator check.

#include "WindowsPlatform.h"
#include "internal/SandboxTables.h"

#include <unistd.h>

namespace WindowsPlatform
{

namespace
{
    juce::String getUserName()
    {
        auto name = juce::SystemStats::getLogonName();
        // Only letters, digits, "_", "-" and "." are kept, so the name can serve as one folder
        // name; an empty result or one made only of dots (".", "..") becomes "User", so the path
        // cannot climb.
        name = name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.");
        return name.isEmpty() || name.containsOnly (".") ? juce::String ("User") : name;
    }

    juce::String getUserAppDataPath()
    {
        return "C:\\Users\\" + getUserName() + "\\AppData\\Roaming";
    }

    const char* const freshMachineFolders[] = {
        "C:\\Program Files",
        "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs",
    };

    void layOutFreshMachine (const juce::File& root)
    {
        auto drive = root.getChildFile ("C");
        for (auto* folder : freshMachineFolders)
            drive.getChildFile (juce::String (folder).substring (3).replaceCharacter ('\\', '/')).createDirectory();

        drive.getChildFile (getUserAppDataPath().substring (3).replaceCharacter ('\\', '/')).createDirectory();
    }

    bool isPathSeparator (juce::juce_wchar c)
    {
        return c == '\\' || c == '/';
    }
} // namespace

juce::File getSandboxRoot()
{
    auto configured = juce::SystemStats::getEnvironmentVariable ("QUORVANE_WINDOWS_ROOT", {});
    // A relative value is resolved against the current working directory.
    auto root = configured.isNotEmpty()
                    ? juce::File::getCurrentWorkingDirectory().getChildFile (configured)
                    : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share/quorvane-windows");

    // The layout is made only when the "C" folder is missing, so an existing sandbox is left as it
    // is.
    if (!root.getChildFile ("C").isDirectory())
        layOutFreshMachine (root);

    return root;
}

bool isDrivePath (const juce::String& windowsPath)
{
    // Only ASCII letters count as drive letters; "C:" alone is accepted, but the drive-relative
    // "C:x" is refused.
    return windowsPath.length() >= 2 && juce::CharacterFunctions::isLetter (windowsPath[0]) && windowsPath[0] < 128 && windowsPath[1] == ':' && (windowsPath.length() == 2 || isPathSeparator (windowsPath[2]));
}

juce::File toHostPath (const juce::String& windowsPath)
{
    if (!isDrivePath (windowsPath))
        return {};

    // Both separators split the path; the empty parts left by doubled separators are skipped
    // below.
    auto parts = juce::StringArray::fromTokens (windowsPath.substring (2), "\\/", "");
    juce::StringArray resolved;

    for (auto& part : parts)
    {
        if (part.isEmpty() || part == ".")
            continue;

        if (part == "..")
        {
            // A ".." above the drive fails the whole path instead of stopping at the drive:
            // "C:\a\..\.." gives juce::File().
            if (resolved.isEmpty())
                return {};

            resolved.remove (resolved.size() - 1);
            continue;
        }

        resolved.add (part);
    }

    // The letter is uppercased, so "c:\x" and "C:\x" map to the same folder.
    auto drive = getSandboxRoot().getChildFile (juce::String::charToString (windowsPath[0]).toUpperCase());

    // Joined as text, not through getChildFile: that reads a leading "~" as a home folder,
    // while on Windows "~" is an ordinary file name.
    return resolved.isEmpty() ? drive : juce::File (drive.getFullPathName() + "/" + resolved.joinIntoString ("/"));
}

juce::String toWindowsPath (const juce::File& hostFile)
{
    // The trailing "/" keeps a sibling such as "<root>-old" from matching.
    auto rootPath = getSandboxRoot().getFullPathName() + "/";
    auto path = hostFile.getFullPathName();

    if (!path.startsWith (rootPath))
        return {};

    auto relative = path.substring (rootPath.length());
    auto drive = relative.upToFirstOccurrenceOf ("/", false, false);

    // Only a one-letter uppercase folder counts as a drive; any other entry under the root gives
    // "".
    if (drive.length() != 1 || !juce::CharacterFunctions::isUpperCase (drive[0]))
        return {};

    // For the drive folder itself the remainder is empty, so "<root>/C" gives "C:\".
    return drive + ":\\" + relative.fromFirstOccurrenceOf ("/", false, false).replaceCharacter ('/', '\\');
}

juce::String getKnownFolderPath (KnownFolder folder)
{
    if (Internal::isFaultSet ("knownFoldersFail"))
        return {};

    // Every folder other than userAppData gives "C:\ProgramData".
    return folder == KnownFolder::userAppData ? getUserAppDataPath() : juce::String ("C:\\ProgramData");
}

juce::File getOwnExecutableFile()
{
    if (Internal::isFaultSet ("ownExecutableUnreadable"))
        return {};

    return juce::File::getSpecialLocation (juce::File::currentExecutableFile);
}

bool isUserAdmin()
{
    auto configured = juce::SystemStats::getEnvironmentVariable ("QUORVANE_WINDOWS_ADMIN", {});
    // Only the exact texts "1" and "0" decide; any other value falls back to the effective user
    // id.
    if (configured == "1")
        return true;

    if (configured == "0")
        return false;

    return geteuid() == 0;
}

} // namespace WindowsPlatform
