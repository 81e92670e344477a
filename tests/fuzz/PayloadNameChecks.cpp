// Properties of the payload's extraction under any entry names: whatever names, links and
// nested archives a payload holds and whatever entries the objects name, every file lands
// inside the folder of an object, no symbolic link is made, and nothing is written beside the
// sandbox at all.

#include "FuzzChecks.h"
#include "FuzzInput.h"

#include "WindowsPlatformTestHooks.h"
#include "ZipWriter.h"
#include "installer/routines/PayloadAssembly.h"
#include "installer/routines/PayloadExtraction.h"

#include <vector>

namespace quorvanefuzz
{
namespace
{
    using testzip::ZipEntry;

    // Folders an object may be told to use: ordinary ones, nested ones, a drive root, and ones
    // the platform layer refuses outright.
    const char* const installFolders[] = {
        "C:/Program Files/Quorvane/Quorvane Hub",
        "C:/Program Files/Quorvane/Quorvane Hub/Extras",
        "C:/__commonAppDataDir__/Quorvane/Quorvane Hub",
        "D:/",
        "relative/folder",
        "C:/../../escaped",
        "\\\\server\\share",
    };

    std::vector<ZipEntry> readEntries (FuzzInput& input, bool mayNest)
    {
        std::vector<ZipEntry> entries;
        const auto count = input.next() % 6;

        for (int i = 0; i < count; ++i)
        {
            ZipEntry entry;
            entry.name = input.bytes (48);

            switch (input.next() % 8)
            {
                case 1:
                    entry.symbolicLink = true;
                    entry.data = input.bytes (32);
                    break;

                case 2:
                    if (mayNest)
                    {
                        entry.name += ".zip";
                        entry.data = testzip::toStdString (testzip::makeZip (readEntries (input, false)));
                        break;
                    }
                    [[fallthrough]];

                default:
                    entry.data = input.bytes (16);
            }

            entries.push_back (entry);
        }

        return entries;
    }

    juce::String asJuceString (const std::string& bytes)
    {
        return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
    }

    // Mostly objects that name an entry of the payload, now and then a name of their own.
    juce::Array<ManifestObject> readObjects (FuzzInput& input, const std::vector<ZipEntry>& entries)
    {
        juce::Array<ManifestObject> objects;
        const auto count = 1 + input.next() % 3;

        for (int i = 0; i < count; ++i)
        {
            ManifestObject object;
            const auto pick = input.next();
            object.objectName = "object " + juce::String (i);
            object.objectPath = !entries.empty() && pick % 4 != 0 ? asJuceString (entries[pick % entries.size()].name)
                                                                  : asJuceString (input.bytes (48));
            object.defaultInstallPath = installFolders[input.next() % std::size (installFolders)];

            const auto flags = input.next();
            object.isMainApplication = (flags & 1) != 0;
            object.isUninstaller = (flags & 2) != 0;
            object.createUninstallBatScript = (flags & 4) != 0;
            // runPostInstall stays off: it would run the fuzzer's bytes as a program.
            objects.add (object);
        }

        return objects;
    }

    /** Every file, folder and link below folder; links are listed, never followed. */
    void listItems (const juce::File& folder, juce::Array<juce::File>& items)
    {
        for (const auto& item : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false))
        {
            items.add (item);

            if (item.isDirectory() && !item.isSymbolicLink())
                listItems (item, items);
        }
    }

    juce::Array<juce::File> listItems (const juce::File& folder)
    {
        juce::Array<juce::File> items;
        listItems (folder, items);
        return items;
    }

    bool isAtOrBelow (const juce::File& item, const juce::File& folder)
    {
        return item == folder || item.isAChildOf (folder);
    }

    // Folders the extraction makes on the way to an object's folder are fine; files only inside.
    juce::String checkNewItem (const juce::File& item, const juce::File& sandboxRoot, const juce::Array<juce::File>& allowedFolders)
    {
        if (item.isSymbolicLink())
            return "a symbolic link was made: " + item.getFullPathName();

        // The platform layer keeps its tables (processes, shell requests) as files in the root.
        if (item.getParentDirectory() == sandboxRoot && item.existsAsFile())
            return {};

        for (const auto& folder : allowedFolders)
            if (isAtOrBelow (item, folder) || (item.isDirectory() && folder.isAChildOf (item)))
                return {};

        return "written outside every object's folder: " + item.getRelativePathFrom (sandboxRoot);
    }

    juce::String describe (const juce::Array<ManifestObject>& objects)
    {
        juce::StringArray lines;

        for (const auto& object : objects)
            lines.add ("\"" + object.objectPath + "\" into \"" + object.defaultInstallPath + "\"");

        return lines.joinIntoString (", ");
    }

    juce::String checkExtraction (const juce::File& privateFolder, const std::vector<ZipEntry>& entries, const juce::Array<ManifestObject>& objects)
    {
        WindowsPlatform::TestHooks::ScopedSandbox sandbox (privateFolder);
        const auto before = listItems (sandbox.getRoot());

        juce::Array<juce::File> allowedFolders;

        for (const auto& object : objects)
        {
            auto path = object.defaultInstallPath;
            PayloadAssembly::resolvePathPlaceholders (path);

            if (const auto folder = WindowsPlatform::toHostPath (path); folder != juce::File())
                allowedFolders.add (folder);
        }

        juce::StringArray commands;
        PayloadExtractionContext context;
        context.log = [] (const juce::String&) {};
        context.recordError = [] (const juce::String&) {};
        context.shouldStop = [] { return false; };
        context.pause = [] (int) {};
        context.sleep = [] (int) {};
        context.runCommand = [&commands] (const juce::String& commandLine)
        {
            commands.add (commandLine);
            return CommandOutcome{};
        };

        extractPayload (testzip::makeZip (entries), objects, "Quorvane Hub", context);

        if (!commands.isEmpty())
            return "a command ran although no object asks for one: " + commands[0];

        for (const auto& item : listItems (sandbox.getRoot()))
            if (!before.contains (item))
                if (auto problem = checkNewItem (item, sandbox.getRoot(), allowedFolders); problem.isNotEmpty())
                    return problem + " (objects: " + describe (objects) + ")";

        for (const auto& item : listItems (privateFolder))
            if (!isAtOrBelow (item, sandbox.getRoot()))
                return "written beside the sandbox: " + item.getFileName() + " (objects: " + describe (objects) + ")";

        return {};
    }
} // namespace

juce::String checkPayloadNames (const std::uint8_t* data, std::size_t size)
{
    FuzzInput input (data, size);
    const auto entries = readEntries (input, true);
    const auto objects = readObjects (input, entries);

    // A folder of this input's own holds the sandbox, so that anything written next to the
    // sandbox is seen too.
    const juce::TemporaryFile privateFolder;
    privateFolder.getFile().createDirectory();

    const auto problem = checkExtraction (privateFolder.getFile(), entries, objects);
    privateFolder.getFile().deleteRecursively();
    return problem;
}

} // namespace quorvanefuzz
