// The built installer run "--headless" as administrator on machines where someone has made a
// folder the installation uses into a link to a folder outside the machine (on Windows, a
// junction the user made for the elevated copy to follow). The run must neither create,
// change, delete nor start anything in that folder, and must end with an error that names the
// link. The machines run side by side.

#include "InstallerProcessRunner.h"
#include "WindowsPlatformTestHooks.h"

#include <gtest/gtest.h>

using namespace installertest;
using namespace WindowsPlatform;
using namespace WindowsPlatform::TestHooks;

namespace
{
const juce::String legacyKey ("SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{8D0C3F61-5E2B-4B97-9A4C-1F6E0D7B2C95}_is1");
const juce::String legacyUninstaller ("C:\\Program Files (x86)\\Partiscope 1\\unins000.exe");

/** Every entry below folder with its size and modification time, one line each, sorted. */
juce::StringArray describeEntries (const juce::File& folder)
{
    juce::StringArray lines;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
        lines.add (entry.getFile().getRelativePathFrom (folder) + " " + juce::String (entry.getFileSize()) + " " + juce::String (entry.getModificationTime().toMilliseconds()));

    lines.sort (false);
    return lines;
}

/** A program that leaves a mark beside itself when it runs. */
void writeMarkingProgram (const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n", false, false, "\n");
    file.setExecutePermission (true);
}

struct Case
{
    const char* name;
    juce::String linkedFolder; // Windows path; "%ROAMING%" stands for the user's roaming folder,
                               // "%SANDBOX%" for the sandbox root (the stand-in's own tables)
    bool legacyProductListed;
    juce::String errorStart;
};

/** Lays out the machine for the case: the legacy product when listed, and the link from the
    case's folder to outside, which holds a program of the legacy product's name, an old Start
    Menu link and settings files of the installer's name where either roaming folder would lead
    (a run that wrote, replaced or deleted its settings there would change them). */
void prepareMachine (const Case& c, const juce::File& outside)
{
    if (c.legacyProductListed)
    {
        writeMarkingProgram (toHostPath (legacyUninstaller));
        toHostPath ("C:/ProgramData/Microsoft/Windows/Start Menu/Programs/Partiscope.lnk").create();
        putRegistryValue (RegistryHive::localMachine, legacyKey, { "UninstallString", RegistryValueType::string, "\"" + legacyUninstaller + "\"" });
    }

    outside.createDirectory();
    writeMarkingProgram (outside.getChildFile ("unins000.exe"));
    outside.getChildFile ("Partiscope.lnk").replaceWithText ("old link");

    for (const auto* settings : { "AppProperties.properties", "Partiscope Installer/AppProperties.properties" })
    {
        outside.getChildFile (settings).getParentDirectory().createDirectory();
        outside.getChildFile (settings).replaceWithText ("kept");
    }

    const auto roaming = getKnownFolderPath (KnownFolder::userAppData);
    const auto linked = c.linkedFolder.startsWith ("%SANDBOX%\\") ? getSandboxRoot().getChildFile (c.linkedFolder.fromFirstOccurrenceOf ("\\", false, false))
                                                                  : toHostPath (c.linkedFolder.replace ("%ROAMING%", roaming));
    linked.deleteRecursively();
    linked.getParentDirectory().createDirectory();
    outside.createSymbolicLink (linked, false);
}
} // namespace

TEST (LinkedFolders, NothingOutsideIsTouchedAndEachRunEndsWithAnError)
{
    const Case cases[] = {
        { "the company's roaming folder", "%ROAMING%\\Quorvane", false, "Installation failed. The folder of the settings file is not used: The path " },
        { "the installer's roaming folder", "%ROAMING%\\Quorvane\\Partiscope Installer", false, "Installation failed. The folder of the settings file is not used: The path " },
        { "the legacy product's folder", "C:\\Program Files (x86)\\Partiscope 1", true, "Error removing legacy Partiscope 1.3.9.\nSystem message: The path " + legacyUninstaller + " leads through " },
        { "the Start Menu's programs folder", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs", true, "Error removing legacy Partiscope 1.3.9 Start Menu entry.\nSystem message: The path " },
        { "the Start Menu's programs folder, no legacy product", "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs", false, "Error adding the Start Menu shortcut.\nSystem message: The path " },
        // The legacy product's look-up is the first to find the registry unreadable; every change
        // of it fails after.
        { "the registry's folder", "%SANDBOX%\\registry", false, "Error removing legacy Partiscope 1.3.9.\nSystem message: The file " },
    };

    ScopedSandbox sandbox; // holds the machines and their outside folders, removed afterwards
    std::vector<MachineRun> runs;
    juce::Array<juce::File> outsides;
    juce::Array<juce::StringArray> before;

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto root = sandbox.getRoot().getChildFile ("machine" + juce::String ((int) i));
        const auto outside = sandbox.getRoot().getChildFile ("outside" + juce::String ((int) i));
        ScopedEnvironmentVariable machine ("QUORVANE_WINDOWS_ROOT", root.getFullPathName().toRawUTF8());

        prepareMachine (cases[i], outside);
        runs.push_back ({ root, INSTALLER_APP_E2E_INSTALLER, {} });
        outsides.add (outside);
        before.add (describeEntries (outside));
    }

    runHeadlessAtOnce (runs, headlessRunTimeoutMs);

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        const auto& run = runs[i].result;

        ASSERT_TRUE (run.finished) << c.name;
        EXPECT_EQ (run.exitCode, 9) << c.name << "\n"
                                    << run.output;
        EXPECT_TRUE (run.output.contains ("Installation finished with errors.\n" + c.errorStart)) << c.name << "\n"
                                                                                                  << run.output;
        EXPECT_EQ (describeEntries (outsides[(int) i]).joinIntoString ("\n"), before[(int) i].joinIntoString ("\n")) << c.name;
    }
}
