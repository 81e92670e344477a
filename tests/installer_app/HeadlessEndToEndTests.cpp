// The built installer (small variants built from this folder's manifests and payload) run
// "--headless" in a sandbox of its own: exit codes, the exact log on standard output, and
// everything the installation leaves behind. Each test has its own sandbox root, so ctest may
// run them side by side; the successful run goes through the installation's fixed pauses
// (about 17 s).

#include "ExpectedUninstallScript.h"
#include "InstallerProcessRunner.h"
#include "WindowsPlatformTestHooks.h"

#include <juce_data_structures/juce_data_structures.h>
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

using namespace installertest;
using namespace WindowsPlatform;
using namespace WindowsPlatform::TestHooks;

namespace
{
// These are the manifests of the built variants. echoes() rebuilds from them the text each run
// prints for its manifest before anything else.
const juce::File e2eManifest (INSTALLER_APP_VARIANTS "/e2e/Manifest.xml");
const juce::File emptyManifest (INSTALLER_APP_VARIANTS "/empty/Manifest.xml");
const juce::File hostileManifest (INSTALLER_APP_VARIANTS "/hostile/Manifest.xml");

// Each test gets its own ScopedSandbox, so tests run side by side never share a drive, a registry
// or a state file.
struct HeadlessRunTest : public ::testing::Test
{
    ScopedSandbox sandbox;

    // Maps a path on the sandbox drive, written without a drive letter and with "/" separators, to
    // the host file below the sandbox.
    juce::File drive (const juce::String& relativePath) const { return sandbox.getDrive().getChildFile (relativePath); }

    juce::File stateFile (const juce::String& appName) const
    {
        // Takes the first folder below "Users" in the order findChildFiles returns them. This
        // relies on the sandbox holding a single user folder.
        return drive ("Users").findChildFiles (juce::File::findDirectories, false)[0].getChildFile ("AppData/Roaming/Quorvane/" + appName + " Installer/AppProperties.properties");
    }

    static juce::String echoes (const juce::File& manifest, int times)
    {
        // manifestEcho gives the text printed once for the manifest, and times is how often it
        // appears. For example, 5 in the run without administrator rights and 6 in runs that go on
        // to install.
        return juce::String::repeatedString (manifestEcho (manifest), times);
    }

    /** The written uninstall script, read as cmd reads it, with "\n" line ends. */
    juce::String uninstallScriptText() const
    {
        // Converting "\r\n" to "\n" lets the file be compared with expectedUninstallScript(),
        // which is built with "\n" line ends.
        return drive ("Program Files/Quorvane/Partiscope/Uninstall Partiscope.bat").loadFileAsString().replace ("\r\n", "\n");
    }

    /** The drive's files and links below folder, relative, sorted. */
    juce::StringArray filesBelow (const juce::String& folder) const
    {
        // Paths are taken relative to the drive root, so each entry starts with the folder asked
        // for, e.g. "Program Files/...".
        juce::StringArray names;

        for (const auto& f : drive (folder).findChildFiles (juce::File::findFiles, true))
            names.add (f.getRelativePathFrom (sandbox.getDrive()));

        // sort(false) is case-sensitive, so upper-case names come first. That is why the expected
        // list in InstallsRecordsAndLogsEveryStep ends with "icon.ico" after "Uninstall ….bat".
        names.sort (false);
        return names;
    }
};

const juce::String startMenuShortcut (R"(C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Quorvane\Partiscope.lnk)");
const juce::String legacyLink (R"(C:\ProgramData\Quorvane\Quorvane Hub\Quorvane Hub.exe)");
// These are the two lines printed when the hub's program is absent from its folder. Several tests
// look for them to show that no legacy link was attempted.
const juce::String hubNotInstalled ("Creating link to Quorvane Hub for legacy applications...\n"
                                    "   >> Not made: Quorvane Hub is not installed at C:\\Program Files\\Quorvane\\Quorvane Hub\\Quorvane Hub.exe\n");

/** The e2e variant's uninstall script, with "\n" line ends: it deletes the installed files, the
    uninstall entry's icon and the Start Menu shortcut it made (the hub is not installed, so no
    legacy link is made), then removes the folders its installation created when they are
    empty, deepest first. */
juce::String expectedUninstallScript()
{
    using namespace uninstallscripttest;

    const auto head = expectedHead ("Partiscope");
    const auto hub = expectedProcessBlock ("Partiscope.exe", 1) + linesOf ({ "echo Deleting file Partiscope.exe...",
                                                                             R"(del /f /q "C:\Program Files\Quorvane\Partiscope\Partiscope.exe")" });
    const auto driver = expectedProcessBlock ("Driver Setup.exe", 2) + linesOf ({ "echo Deleting file Driver Setup.exe...",
                                                                                  R"(del /f /q "C:\ProgramData\Quorvane\Partiscope\Driver Setup.exe")" });
    const auto resetTool = expectedResetToolBlock (R"(C:\ProgramData\Quorvane\Quorvane Hub)", 3);
    const auto icon = linesOf ({ "echo Deleting file icon.ico...",
                                 R"(del /f /q /a "C:\Program Files\Quorvane\Partiscope\icon.ico" 2>nul)" });
    const auto shortcut = expectedLinkBlock (startMenuShortcut);
    // The last line deletes the script and then removes the created folders, deepest first. Each
    // rmdir has "2>nul" so a folder that still holds other files stays quietly. cmd reads the
    // whole line before running it, so the rmdir calls after the script's own deletion still run.
    const auto tail = linesOf ({
        ":: The folders this product's installations created, removed at the end when empty",
        R"(:: Created by the installation: "C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Quorvane")",
        R"(:: Created by the installation: "C:\Program Files\Quorvane\Partiscope")",
        R"(:: Created by the installation: "C:\ProgramData\Quorvane\Partiscope")",
        R"(:: Created by the installation: "C:\ProgramData\Quorvane\Quorvane Hub")",
        R"(:: Created by the installation: "C:\Program Files\Quorvane")",
        R"(:: Created by the installation: "C:\ProgramData\Quorvane")",
        "echo Removing registry entry...",
        R"(reg delete "HKLM\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\{7C4E1D2A-5B6F-4A3C-9D8E-0F1A2B3C4D5E}" /f)",
        R"(reg delete "HKLM\SOFTWARE\WOW6432Node\Quorvane\Installed Folders\{7C4E1D2A-5B6F-4A3C-9D8E-0F1A2B3C4D5E}" /f 2>nul)",
        "echo Deleting uninstaller...",
        R"(cd /d "%TEMP%")",
        "echo Uninstallation finished.",
        "if not defined QUIET pause",
        R"((goto) 2>nul & del /f /q "%~f0" & rmdir "C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Quorvane" 2>nul)"
        R"( & rmdir "C:\Program Files\Quorvane\Partiscope" 2>nul)"
        R"( & rmdir "C:\ProgramData\Quorvane\Partiscope" 2>nul & rmdir "C:\ProgramData\Quorvane\Quorvane Hub" 2>nul)"
        R"( & rmdir "C:\Program Files\Quorvane" 2>nul & rmdir "C:\ProgramData\Quorvane" 2>nul)",
    });

    // The order is the script's order: the head, then each object's block as the manifest lists
    // them, then the icon, the shortcut and the tail with folders and registry. Any reordering in
    // the writer breaks this exact comparison.
    return head + hub + driver + resetTool + icon + shortcut + tail;
}

// Renders a key as one "name=data" line per value, in the order getRegistryValues returns them,
// with binary data shown as a placeholder. The unnamed default value reads as "=data", e.g.
// "=ptpreset". A key with no values gives "".
juce::String registryValuesText (RegistryHive hive, const juce::String& keyPath)
{
    juce::StringArray lines;

    for (const auto& value : getRegistryValues (hive, keyPath))
    {
        const auto data = value.type == RegistryValueType::binary ? juce::String ("<binary>") : value.data.toString();
        lines.add (value.name + "=" + data);
    }

    return lines.joinIntoString ("\n");
}
} // namespace

TEST_F (HeadlessRunTest, WithoutAdministratorRightsEndsWithExitCodeOneAndPrintsNoLog)
{
    // With administrator rights reported as absent, the run stops right after reading the
    // manifest.
    ScopedEnvironmentVariable notAdmin ("QUORVANE_WINDOWS_ADMIN", "0");

    const auto run = runInstaller (INSTALLER_APP_E2E_INSTALLER, { "--headless" }, headlessRunTimeoutMs);

    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 1);
    // Only five echoes: the run ends before the point where the sixth appears in runs that go on.
    EXPECT_EQ (run.output, echoes (e2eManifest, 5)) << "only the manifest, parsed at construction";
    EXPECT_FALSE (stateFile ("Partiscope").exists()) << "the state file goes with the orderly end";
    EXPECT_TRUE (filesBelow ("Program Files").isEmpty());
}

TEST_F (HeadlessRunTest, AManifestWithoutObjectsEndsWithAnError)
{
    ScopedEnvironmentVariable admin ("QUORVANE_WINDOWS_ADMIN", "1");

    // The argument only contains "--headless" inside other text. The expected output and exit code
    // show this still makes a headless run.
    const auto run = runInstaller (INSTALLER_APP_EMPTY_INSTALLER, { "x--headless--y" }, headlessRunTimeoutMs);

    ASSERT_TRUE (run.finished) << "a headless run never waits for objects";
    // Exit code 9 is what every run ending "with errors" returns in these tests. Exit code 1 is
    // reserved for the missing administrator rights above.
    EXPECT_EQ (run.exitCode, 9);
    EXPECT_EQ (run.output, echoes (emptyManifest, 6) + "Installation finished with errors.\n"
                                                       "Installation failed. The installer lists no files to install.\n"
                                                       "Exiting...\n");
    EXPECT_FALSE (stateFile ("Empty Product").exists());
}

TEST_F (HeadlessRunTest, InstallsRecordsAndLogsEveryStep)
{
    ScopedEnvironmentVariable admin ("QUORVANE_WINDOWS_ADMIN", "1");

    const auto run = runInstaller (INSTALLER_APP_E2E_INSTALLER, { "--headless" }, headlessRunTimeoutMs);

    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 0);

    // The programs' own output arrives with its line end, so each of their lines is followed
    // by an empty one. Both end at once; the reset tool's last line has no line end.
    EXPECT_EQ (run.output, echoes (e2eManifest, 6) + "Installing Partiscope v1.3.9\n"
                                                     "Checking for process: Partiscope.exe\n"
                                                     "Checking for process: Quorvane Hub.exe\n"
                                                     "... waiting for system to become install-ready...\n"
                                                     "Installing Partiscope.exe...\n"
                                                     "   >> Success!\n"
                                                     "Installing Driver Setup.exe...\n"
                                                     "Running Driver Setup...\n"
                                                     "driver ran: /Silent\n\n"
                                                     "Process output: \n"
                                                     "   >> Success!\n"
                                                     "Installing Reset Quorvane Ports.exe...\n"
                                                     "   >> Success!\n"
                                                     "Adding Partiscope.exe to Start Menu...\n"
                                                     "   >> Success!\n" +
                               hubNotInstalled +
                               "Creating registry entries...\n"
                               "Trying to write Quorvane install location file...\n"
                               "Quorvane installation file written successfully.\n"
                               "Registering .ptpreset file association...\n"
                               "Success registering .ptpreset file association.\n"
                               "Modifying your Quorvane Port setup, this might take a while depending on your system...\n"
                               "ports: 32 (1 argument)\n\n"
                               "Process output: Done.\n"
                               "Installation finished successfully.\n"
                               "Exiting Installer...\n");

    // This is the case-sensitive order from filesBelow. These three are the only files under the
    // main folder; the other two objects go to ProgramData.
    EXPECT_EQ (filesBelow ("Program Files"), juce::StringArray ({ "Program Files/Quorvane/Partiscope/Partiscope.exe", "Program Files/Quorvane/Partiscope/Uninstall Partiscope.bat", "Program Files/Quorvane/Partiscope/icon.ico" }));
    EXPECT_TRUE (drive ("ProgramData/Quorvane/Partiscope/Driver Setup.exe").existsAsFile());
    EXPECT_TRUE (drive ("ProgramData/Quorvane/Quorvane Hub/Reset Quorvane Ports.exe").existsAsFile());

    // The uninstall entry's values are compared in the stored order. Objects outside the install
    // location appear as ExtraPath0, ExtraPath1 and so on, in manifest order.
    const juce::String key ("SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{7C4E1D2A-5B6F-4A3C-9D8E-0F1A2B3C4D5E}");
    const auto script = juce::String ("C:\\Program Files\\Quorvane\\Partiscope\\Uninstall Partiscope.bat");
    // UninstallString wraps the script path in doubled quotes for "cmd.exe /C".
    // QuietUninstallString is the same command with "--headless" appended.
    const juce::StringArray expectedUninstallValues{ "DisplayName=Partiscope",
                                                     "DisplayVersion=1.3.9",
                                                     "HelpLink=https://quorvane.example/",
                                                     "InstallLocation=C:\\Program Files\\Quorvane\\Partiscope",
                                                     "ExtraPath0=C:\\ProgramData\\Quorvane\\Partiscope\\Driver Setup.exe",
                                                     "ExtraPath1=C:\\ProgramData\\Quorvane\\Quorvane Hub\\Reset Quorvane Ports.exe",
                                                     "Publisher=Quorvane",
                                                     "EstimatedSize=0",
                                                     "UninstallString=cmd.exe /C \"\"" + script + "\"\"",
                                                     "QuietUninstallString=cmd.exe /C \"\"" + script + "\"\" --headless",
                                                     "URLInfoAbout=https://quorvane.example/",
                                                     "URLUpdateInfo=https://quorvane.example/",
                                                     "DisplayIcon=C:\\Program Files\\Quorvane\\Partiscope\\icon.ico" };
    // Joining both sides with "\n" turns a missing, extra or reordered value into one readable
    // text difference.
    EXPECT_EQ (registryValuesText (RegistryHive::localMachine, key), expectedUninstallValues.joinIntoString ("\n"));

    EXPECT_EQ (uninstallScriptText(), expectedUninstallScript());

    Shortcut shortcut;
    ASSERT_TRUE (readShortcut (drive ("ProgramData/Microsoft/Windows/Start Menu/Programs/Quorvane/Partiscope.lnk"), shortcut));
    EXPECT_EQ (shortcut.target, "C:\\Program Files\\Quorvane\\Partiscope\\Partiscope.exe");
    EXPECT_EQ (shortcut.description, "Partiscope");

    const auto link = toHostPath (legacyLink);
    // exists() follows a link, so a link whose target is missing reads as absent. isSymbolicLink()
    // catches that case too.
    EXPECT_FALSE (link.exists() || link.isSymbolicLink()) << "no link to a hub that is not installed";

    juce::FileInputStream locations (drive ("ProgramData/Quorvane/Locations"));
    // The locations file is a serialised ValueTree whose properties map each product name to its
    // main program's path.
    const auto stored = juce::ValueTree::readFromStream (locations);
    EXPECT_EQ (stored.getType().toString(), "Locations");
    EXPECT_EQ (stored["Partiscope"].toString(), "C:\\Program Files\\Quorvane\\Partiscope\\Partiscope.exe");

    // The extension key holds only the unnamed default value, which names the file type. The next
    // key's command passes the opened file as "%1" to the main program.
    EXPECT_EQ (registryValuesText (RegistryHive::currentUser, "Software\\Classes\\.ptpreset"), "=ptpreset");
    EXPECT_EQ (registryValuesText (RegistryHive::currentUser, "Software\\Classes\\ptpreset\\shell\\open\\command"),
               "=\"C:\\Program Files\\Quorvane\\Partiscope\\Partiscope.exe\" \"%1\"");

    EXPECT_FALSE (stateFile ("Partiscope").exists()) << "a finished headless run leaves no state file";
}

TEST_F (HeadlessRunTest, AHubThatCannotBeEndedStopsTheInstallationWithExitCodeNine)
{
    ScopedEnvironmentVariable admin ("QUORVANE_WINDOWS_ADMIN", "1");
    juce::Array<ProcessEntry> running;
    // Only the hub's entry is set up so that it cannot be ended. The expected output shows the
    // main program ended quietly and the hub refusing.
    running.add ({ "Quorvane Hub.exe", 10, true, true });
    running.add ({ "Partiscope.exe", 11, false, true });
    setProcesses (running);

    const auto run = runInstaller (INSTALLER_APP_E2E_INSTALLER, { "--headless" }, headlessRunTimeoutMs);

    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 9);
    // The process checks run before anything is written. A hub that cannot be ended stops the
    // installation at the install-ready wait, before any object is installed.
    EXPECT_EQ (run.output, echoes (e2eManifest, 6) + "Installing Partiscope v1.3.9\n"
                                                     "Checking for process: Partiscope.exe\n"
                                                     " - - Found running process: Partiscope.exe, attempting to terminate...\n"
                                                     "Checking for process: Quorvane Hub.exe\n"
                                                     " - - Found running process: Quorvane Hub.exe, attempting to terminate...\n"
                                                     " - - Failed to terminate process. May require elevated privileges.\n"
                                                     "... waiting for system to become install-ready...\n"
                                                     "Installation finished with errors.\n"
                                                     "Installation failed. Please close all instances of Partiscope and/or any DAW that is still running and restart the installation.\n"
                                                     "Exiting...\n");

    EXPECT_TRUE (filesBelow ("Program Files").isEmpty()) << "nothing was touched";
    EXPECT_FALSE (drive ("ProgramData/Quorvane").exists());
    EXPECT_FALSE (registryKeyExists (RegistryHive::localMachine, "SOFTWARE\\WOW6432Node"));
    // The main program's entry is gone and the hub's is kept, which shows which end attempt
    // succeeded.
    ASSERT_EQ (getProcesses().size(), 1);
    EXPECT_EQ (getProcesses()[0].name, "Quorvane Hub.exe");
}

namespace
{
/** Runs of the hostile variant as administrator. The sandbox root, a home folder and a folder
    "outside" lie side by side in one parent, so that anything written beside the root, into
    the home folder or behind a link is seen. */
struct HostileRunTest : public ::testing::Test
{
    // The body runs before the members' destructors. The parent with root, home and outside is
    // therefore removed while the sandbox and environment variables are still in place.
    ~HostileRunTest() override { parent.deleteRecursively(); }

    static juce::File makeFolder (const juce::File& folder)
    {
        // Returning the folder lets the const members below create their folders as they are
        // initialised, in declaration order.
        folder.createDirectory();
        return folder;
    }

    /** Every file, folder and link below folder, relative to it, sorted; links are not followed. */
    static juce::StringArray entriesBelow (const juce::File& folder)
    {
        juce::StringArray names;

        // ignoreHiddenFiles leaves dot-files out. Hidden entries written into home or outside
        // would therefore not show in these lists.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        {
            names.add (entry.getFile().getRelativePathFrom (folder));

            // A linked folder is listed but not entered. Otherwise the link from the drive's
            // ProgramData would show the outside tree twice, and a link loop would never end.
            if (entry.isDirectory() && !entry.getFile().isSymbolicLink())
                for (const auto& name : entriesBelow (entry.getFile()))
                    names.add (entry.getFile().getFileName() + "/" + name);
        }

        // Each level's list is sorted before its parent adds it, and the top call sorts again. The
        // whole result is therefore in case-sensitive order, comparable with a snapshot.
        names.sort (false);
        return names;
    }

    juce::File drive (const juce::String& relativePath) const { return sandbox.getDrive().getChildFile (relativePath); }

    /** Writes a file that no launcher can start: no program of this host, not executable. */
    static void writeNonProgram (const juce::File& file)
    {
        file.getParentDirectory().createDirectory();
        // The file is plain text without execute permission, so starting it fails on this host.
        file.replaceWithText ("MZ not a program here");
    }

    const juce::File parent = makeFolder (juce::File::createTempFile ("hostile-run"));
    const juce::File home = makeFolder (parent.getChildFile ("home"));
    const juce::File outside = makeFolder (parent.getChildFile ("outside"));
    // The sandbox's root is made inside parent, beside home and outside.
    // NothingLandsOutsideItsFolderAndEveryRefusalIsAnError expects exactly these three names
    // there.
    ScopedSandbox sandbox{ parent };
    // HOME points at the empty home folder, so anything the installer writes to the user's home
    // directory shows up there.
    ScopedEnvironmentVariable homeVariable{ "HOME", home.getFullPathName().toRawUTF8() };
    ScopedEnvironmentVariable admin{ "QUORVANE_WINDOWS_ADMIN", "1" };
};

const juce::String legacyUninstallKey ("SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{8D0C3F61-5E2B-4B97-9A4C-1F6E0D7B2C95}_is1");
const juce::String hostileUninstallKey ("SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{3A9F6C1E-2B4D-4E8F-9A7C-5D1E0B2F4A6C}");
} // namespace

TEST_F (HostileRunTest, NothingLandsOutsideItsFolderAndEveryRefusalIsAnError)
{
    // A user without rights linked the common application-data folder elsewhere and left a
    // "reset tool" there; the registry names a legacy uninstaller that cannot start.
    ASSERT_TRUE (drive ("ProgramData").moveFileTo (outside.getChildFile ("ProgramData")));
    // createSymbolicLink is called on the target and creates the link at its argument. The drive's
    // ProgramData becomes a link to the moved folder outside the root.
    ASSERT_TRUE (outside.getChildFile ("ProgramData").createSymbolicLink (drive ("ProgramData"), false));
    const auto marker = outside.getChildFile ("the planted tool ran");
    const auto plantedTool = outside.getChildFile ("ProgramData/Quorvane/Quorvane Hub/Reset Quorvane Ports.exe");
    plantedTool.getParentDirectory().createDirectory();
    // The planted tool is a shell script that only touches the marker. The marker's absence
    // afterwards proves it was never started.
    plantedTool.replaceWithText ("#!/bin/sh\ntouch \"" + marker.getFullPathName() + "\"\n");
    writeNonProgram (drive ("Legacy/unins000.exe"));
    putRegistryValue (RegistryHive::localMachine, legacyUninstallKey, { "UninstallString", RegistryValueType::string, "C:\\Legacy\\unins000.exe" });
    // This snapshot is taken before the run, so any entry the installer adds or removes behind the
    // link shows as a difference.
    const auto outsideBefore = entriesBelow (outside);

    const auto run = runInstaller (INSTALLER_APP_HOSTILE_INSTALLER, { "--headless" }, headlessRunTimeoutMs);

    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 9);

    // These are the errors in the order the installer lists them after its summary line. Each
    // refused object or step adds one, and none is dropped.
    const juce::String expectedErrors[] = {
        "Error removing legacy Partiscope 1.3.9.\nSystem message: Error starting command: \"C:\\Legacy\\unins000.exe\" /SILENT\n",
        "Error installing /Quorvane/Partiscope.\nMake sure the file is not in use and run the installer again.\nSystem message: The folder /Quorvane/Partiscope is not on a drive\n",
        "Error installing C:/Program Files/Quorvane/Partiscope.\nMake sure the file is not in use and run the installer again.\nSystem message: The payload holds no file ..\\..\\..\\Windows\\notepad.exe\n",
        "Error installing C:/ProgramData/Quorvane/Partiscope.\nMake sure the file is not in use and run the installer again.\nSystem message: The path C:\\ProgramData\\Quorvane\\Partiscope\\Driver Setup.exe leads through C:\\ProgramData, a link this installation did not make\n",
        "Error writing Quorvane install location file\n",
        "Error modifying your Quorvane Port setup.\nSystem message: The path C:\\ProgramData\\Quorvane\\Quorvane Hub\\Reset Quorvane Ports.exe leads through C:\\ProgramData, a link this installation did not make\n",
    };

    // Everything after the summary line is compared whole, so an extra, missing or reordered error
    // fails the check.
    const auto errorList = run.output.fromFirstOccurrenceOf ("Installation finished with errors.\n", false, false);
    auto expectedList = juce::String();
    for (const auto& error : expectedErrors)
        expectedList << error;
    EXPECT_EQ (errorList, expectedList + "Exiting...\n") << run.output;

    // No success line may appear for a step that the list above reports as failed.
    for (const auto* successLine : { "Success removing legacy Partiscope 1.3.9.", "Quorvane installation file written successfully.", "Registering .ptpreset", "Creating registry entries..." })
        EXPECT_FALSE (run.output.contains (successLine)) << successLine;

    // The object in "~" lands on the drive; nothing is written beside the root, at home or
    // behind the link, and the planted tool never ran.
    EXPECT_TRUE (toHostPath ("C:/~/quorvane-tilde-escape/Partiscope.exe").existsAsFile());
    juce::StringArray besideTheRoot;
    for (const auto& file : parent.findChildFiles (juce::File::findFilesAndDirectories, false))
        besideTheRoot.add (file.getFileName());
    besideTheRoot.sort (false);
    juce::StringArray expectedBeside{ "home", "outside", sandbox.getRoot().getFileName() };
    expectedBeside.sort (false);
    EXPECT_EQ (besideTheRoot, expectedBeside);
    EXPECT_EQ (entriesBelow (outside), outsideBefore);
    EXPECT_FALSE (marker.exists());
    EXPECT_TRUE (entriesBelow (home).isEmpty()) << entriesBelow (home).joinIntoString ("|");
    // A state file whose path lacks the company folder would land at the host's file-system root.
    // The check makes sure nothing was written there.
    EXPECT_FALSE (juce::File ("/Partiscope Installer").exists()) << "the state file's folder without a company";

    // The climbing object asked for the uninstall script: none is written or registered.
    EXPECT_FALSE (drive ("Windows").exists());
    // The search covers the whole drive, so no uninstall script may exist anywhere, not only in
    // the main folder.
    EXPECT_TRUE (sandbox.getDrive().findChildFiles (juce::File::findFiles, true, "*.bat").isEmpty());
    EXPECT_FALSE (registryKeyExists (RegistryHive::localMachine, hostileUninstallKey));
    EXPECT_FALSE (registryKeyExists (RegistryHive::currentUser, "Software\\Classes\\ptpreset"));
}

TEST_F (HostileRunTest, AResetToolThatCannotStartIsAnError)
{
    // With no link in the way, the reset tool's path is accepted. Starting the non-program then
    // fails, and that failure must still count as an error.
    writeNonProgram (drive ("ProgramData/Quorvane/Quorvane Hub/Reset Quorvane Ports.exe"));

    const auto run = runInstaller (INSTALLER_APP_HOSTILE_INSTALLER, { "--headless" }, headlessRunTimeoutMs);

    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 9);

    const juce::String commandLine ("\"C:\\ProgramData\\Quorvane\\Quorvane Hub\\Reset Quorvane Ports.exe\" 32");
    // The failure is printed twice: once inline under the step and once in the final error list
    // before "Exiting...".
    EXPECT_TRUE (run.output.contains ("Modifying your Quorvane Port setup, this might take a while depending on your system...\n"
                                      "   >> error : Error starting command: " +
                                      commandLine + "\n"))
        << run.output;
    EXPECT_TRUE (run.output.endsWith ("Error modifying your Quorvane Port setup.\nSystem message: Error starting command: " + commandLine + "\nExiting...\n")) << run.output;
    // The driver setup still runs, so one failing post-install program does not stop the others.
    EXPECT_TRUE (run.output.contains ("driver ran: /Silent\n")) << "the driver, in its own folder, runs";
}

TEST_F (HeadlessRunTest, AReinstallKeepsTheUninstallScriptRemovingTheProductsFolders)
{
    ScopedEnvironmentVariable admin ("QUORVANE_WINDOWS_ADMIN", "1");

    // The second run finds every folder already present and creates none. Its script must still
    // remove the folders the first run recorded.
    for (int run = 1; run <= 2; ++run)
    {
        const auto result = runInstaller (INSTALLER_APP_E2E_INSTALLER, { "--headless" }, headlessRunTimeoutMs);
        ASSERT_TRUE (result.finished) << "run " << run;
        EXPECT_EQ (result.exitCode, 0) << "run " << run << "\n"
                                       << result.output;
        EXPECT_EQ (uninstallScriptText(), expectedUninstallScript()) << "run " << run;
    }
}

TEST_F (HeadlessRunTest, AnUninstallScriptThatIsRefusedIsAnInstallationError)
{
    ScopedEnvironmentVariable admin ("QUORVANE_WINDOWS_ADMIN", "1");

    const auto run = runInstaller (INSTALLER_APP_QUOTES_INSTALLER, { "--headless" }, headlessRunTimeoutMs);

    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 9) << run.output;

    // The refused name is quoted as the variant's manifest carries it. The message gives the
    // reason the script was not written.
    const auto refusal = juce::String::fromUTF8 ("The uninstall script was not written: the application name \"X\xe2\x80\x99 $(Start-Process calc) \xe2\x80\x99Y\" holds characters a script cannot carry safely");
    EXPECT_TRUE (run.output.endsWith ("Installation finished with errors.\n" + refusal + "\nExiting...\n")) << run.output;
    EXPECT_TRUE (drive ("Program Files/Quorvane/Partiscope/Partiscope.exe").existsAsFile()) << "the program itself is installed";
    // No .bat file of any name may remain in the main folder.
    EXPECT_EQ (drive ("Program Files/Quorvane/Partiscope").findChildFiles (juce::File::findFiles, false, "*.bat").size(), 0);
    // This key differs from the e2e one, since the quotes variant registers under its own key.
    EXPECT_FALSE (registryKeyExists (RegistryHive::localMachine, "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{7C4E1D2A-5B6F-4A3C-9D8E-0F1A2B3C4D60}"));
}

namespace
{
const juce::String e2eUninstallKey ("SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{7C4E1D2A-5B6F-4A3C-9D8E-0F1A2B3C4D5E}");

/** A small file system mounted over a folder for the life of the object, where this process
    may mount one (as root); mounted() tells. */
class ScopedSmallDisk
{
public:
    ScopedSmallDisk (const juce::File& folderToCover, const char* size)
        : folder (folderToCover),
          isMounted (::mount ("tmpfs", folder.getFullPathName().toRawUTF8(), "tmpfs", 0, (juce::String ("size=") + size).toRawUTF8()) == 0)
    {
    }

    ~ScopedSmallDisk()
    {
        // MNT_DETACH unmounts even when the file system is still busy, so the destructor never
        // fails on an open file.
        if (isMounted)
            ::umount2 (folder.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    bool mounted() const { return isMounted; }

    juce::int64 bytesFree() const
    {
        struct statvfs info
        {
        };
        // Free space is counted in blocks available to unprivileged users times the fragment size,
        // or -1 when statvfs fails.
        return ::statvfs (folder.getFullPathName().toRawUTF8(), &info) == 0 ? (juce::int64) info.f_bavail * (juce::int64) info.f_frsize : -1;
    }

    /** Fills the disk until bytesLeft are free. */
    bool fillUntil (juce::int64 bytesLeft) const
    {
        // One file named "filler" takes the space. The later checks expect exactly this name as
        // the only file left.
        const auto filler = folder.getChildFile ("filler");
        {
            juce::FileOutputStream out (filler);
            // The zeroed block is the free space minus bytesLeft. For example, fillUntil(4096) on
            // an empty 64 KiB disk writes about 60 KiB and leaves one 4096-byte page.
            const juce::MemoryBlock block ((size_t) (bytesFree() - bytesLeft), true);
            out.write (block.getData(), block.getSize());
        }

        // Success only when exactly bytesLeft remain. Block rounding that leaves more or less free
        // space makes the calling ASSERT fail.
        return bytesFree() == bytesLeft;
    }

private:
    juce::File folder;
    bool isMounted;

    JUCE_DECLARE_NON_COPYABLE (ScopedSmallDisk)
};
} // namespace

/** What a run whose uninstall script could not be written whole must end with: an error, and
    neither the script nor an uninstall entry naming it. The program itself is installed. */
void expectAnErrorAndNoBrokenScript (const HeadlessRunTest& test, const InstallerRun& run)
{
    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 9) << run.output;
    EXPECT_TRUE (run.output.contains ("Installation finished with errors.\n")) << run.output;
    EXPECT_FALSE (run.output.contains ("Installation finished successfully.")) << run.output;
    EXPECT_TRUE (run.output.contains ("The uninstall script could not be written whole: C:\\Program Files\\Quorvane\\Partiscope\\Uninstall Partiscope.bat\n")) << run.output;
    EXPECT_FALSE (run.output.contains ("Creating registry entries...")) << run.output;

    EXPECT_FALSE (registryKeyExists (RegistryHive::localMachine, e2eUninstallKey));
    // No .bat file of any name may remain, so a partly written script cannot be left under another
    // name.
    EXPECT_EQ (test.drive ("Program Files/Quorvane/Partiscope").findChildFiles (juce::File::findFiles, false, "*.bat").size(), 0);
    // The program's content is compared with the payload, so the installed file must be whole.
    EXPECT_EQ (test.drive ("Program Files/Quorvane/Partiscope/Partiscope.exe").loadFileAsString(),
               juce::File (INSTALLER_APP_VARIANTS "/e2e/payload/Partiscope.exe").loadFileAsString());
}

/** Runs as administrator with a small disk of 64 KiB mounted over "C:/Program Files"; skipped
    where this process may not mount one. */
struct SmallDiskRunTest : public HeadlessRunTest
{
    // A skip raised in SetUp also skips the test body.
    void SetUp() override
    {
        if (!disk.mounted())
            GTEST_SKIP() << "this process may not mount a file system";
    }

    ScopedEnvironmentVariable admin{ "QUORVANE_WINDOWS_ADMIN", "1" };
    // The disk is a member after the base, so the base's sandbox exists when drive() resolves the
    // folder to cover. The disk is unmounted before the sandbox goes.
    ScopedSmallDisk disk{ drive ("Program Files"), "64k" };
};

TEST_F (SmallDiskRunTest, ADiskThatFillsUpIsAnErrorAndTheBrokenScriptIsNeverRegistered)
{
    // One page left: the program fits, the uninstall script does not.
    ASSERT_TRUE (disk.fillUntil (4096));

    // One page is left: the main program fits in it and the uninstall script does not.
    expectAnErrorAndNoBrokenScript (*this, runInstaller (INSTALLER_APP_E2E_INSTALLER, { "--headless" }, headlessRunTimeoutMs));
}

TEST_F (SmallDiskRunTest, AFullDiskIsAnErrorAndLeavesNoProgramCutShortNorAnyUninstallEntry)
{
    // With nothing left, even the first object cannot be written.
    ASSERT_TRUE (disk.fillUntil (0));

    const auto run = runInstaller (INSTALLER_APP_E2E_INSTALLER, { "--headless" }, headlessRunTimeoutMs);
    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 9) << run.output;

    // "0 of 45 bytes" is the count the installer reports for the main program on a disk with no
    // space left.
    const juce::String failure ("The file C:\\Program Files\\Quorvane\\Partiscope\\Partiscope.exe could not be written whole (0 of 45 bytes); the disk may be full");
    EXPECT_TRUE (run.output.contains ("Installing Partiscope.exe...\n   >> error : " + failure + "\n")) << run.output;
    EXPECT_TRUE (run.output.contains ("Installation finished with errors.\nError installing C:/Program Files/Quorvane/Partiscope.\n")) << run.output;
    EXPECT_FALSE (run.output.contains ("Installation finished successfully.")) << run.output;

    // Only the filler is left, so the partly written program was removed rather than kept.
    EXPECT_EQ (filesBelow ("Program Files").joinIntoString ("|"), "Program Files/filler") << "nothing cut short is left";
    EXPECT_FALSE (registryKeyExists (RegistryHive::localMachine, e2eUninstallKey));
}

TEST_F (HeadlessRunTest, AFullStartMenuIsAnErrorOfTheRunAndLeavesNoEmptyShortcut)
{
    ScopedEnvironmentVariable admin ("QUORVANE_WINDOWS_ADMIN", "1");
    // Only the Start Menu folder is full, so every object installs and just the shortcut fails.
    ScopedSmallDisk disk (drive ("ProgramData/Microsoft/Windows/Start Menu/Programs"), "64k");

    if (!disk.mounted())
        GTEST_SKIP() << "this process may not mount a file system";

    ASSERT_TRUE (disk.fillUntil (0));

    const auto run = runInstaller (INSTALLER_APP_E2E_INSTALLER, { "--headless" }, headlessRunTimeoutMs);
    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 9) << run.output;
    EXPECT_TRUE (run.output.contains ("Adding Partiscope.exe to Start Menu...\n")) << run.output;
    EXPECT_TRUE (run.output.contains ("Error adding the Start Menu shortcut.\nSystem message: The shortcut ")) << run.output;
    EXPECT_FALSE (run.output.contains ("Installation finished successfully.")) << run.output;
    // Only the filler is left, so no zero-byte shortcut was kept after the failed write.
    EXPECT_EQ (filesBelow ("ProgramData/Microsoft/Windows/Start Menu/Programs").joinIntoString ("|"), "ProgramData/Microsoft/Windows/Start Menu/Programs/filler") << "no empty shortcut is left";
}

TEST_F (HeadlessRunTest, ARegistryTableOrItsKeptCopyThatIsAPipeEndsTheRunWithAnErrorNamingIt)
{
    const struct
    {
        const char* name;
        bool theTableItself; // else a kept copy beside a damaged table
    } cases[] = {
        { "the machine hive a pipe", true },
        { "a kept copy of the damaged machine hive a pipe", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets a sandbox of its own, so the first case's pipe is not there in the
        // second.
        ScopedSandbox own;
        ScopedEnvironmentVariable admin ("QUORVANE_WINDOWS_ADMIN", "1");
        const auto hive = own.getRoot().getChildFile ("registry/HKLM.json");
        // In the second case, the kept copy is the file beside the hive whose name adds a suffix
        // to the hive's.
        const auto pipe = c.theTableItself ? hive : hive.getSiblingFile ("HKLM.json.damaged-20260101-000000");
        ASSERT_TRUE (hive.getParentDirectory().createDirectory());

        if (!c.theTableItself)
        {
            // A truncated JSON text makes the hive damaged, so the installer turns to the kept
            // copy beside it, which here is a pipe.
            ASSERT_TRUE (hive.replaceWithText ("[{\"path\": \"SOFTW"));
        }

        // A named pipe with no writer would block a reader opening it. The run must refuse it
        // rather than wait.
        ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

        // The reader of the run's output waits as long as the installer does: a run stuck on the
        // pipe is ended from outside, and then has the exit code of the signal.
        const auto run = runInstaller ("timeout", { "--signal=KILL", "60", INSTALLER_APP_E2E_INSTALLER, "--headless" }, headlessRunTimeoutMs);

        ASSERT_TRUE (run.finished);
        EXPECT_EQ (run.exitCode, 9) << "(a run that had to be ended reads as 0)\n"
                                    << run.output;
        // The error must name the pipe's full host path.
        EXPECT_TRUE (run.output.contains (pipe.getFullPathName())) << run.output;
        EXPECT_FALSE (run.output.contains ("Installation finished successfully.")) << run.output;
    }
}

TEST_F (HeadlessRunTest, AFileSizeLimitIsAnErrorAndTheBrokenScriptIsNeverRegistered)
{
    ScopedEnvironmentVariable admin ("QUORVANE_WINDOWS_ADMIN", "1");

    // The installer's files may grow to 4 KiB: the programs and the records fit, the uninstall
    // script does not. A write past the limit fails with EFBIG, as SIGXFSZ is ignored.
    const auto run = runInstaller ("/bin/sh", { "-c", "trap '' XFSZ; exec prlimit --fsize=4096 \"$0\" --headless", INSTALLER_APP_E2E_INSTALLER }, headlessRunTimeoutMs);

    expectAnErrorAndNoBrokenScript (*this, run);
}

TEST_F (HeadlessRunTest, ARunAfterAnInstallerKilledHalfwayStillRemovesTheFoldersItsFirstRunCreated)
{
    ScopedEnvironmentVariable admin ("QUORVANE_WINDOWS_ADMIN", "1");
    // The post-install program creates this file when it starts, which tells the test the
    // extraction is underway.
    const auto started = sandbox.getRoot().getChildFile ("post-install started");

    // The post-install program waits for this file; it is made however the test ends.
    struct Release
    {
        juce::File file;
        // The destructor creates the release file even when an ASSERT ends the test early, so no
        // post-install program is left waiting for it.
        ~Release() { file.create(); }
    } release{ sandbox.getRoot().getChildFile ("post-install released") };

    {
        juce::ChildProcess installer;
        ASSERT_TRUE (installer.start (juce::StringArray{ INSTALLER_APP_INTERRUPTED_INSTALLER, "--headless" }, 0));

        // The wait is at most 4500 × 20 ms = 90 s, and ends early if the installer exits without
        // starting the post-install program.
        for (int i = 0; i < 4500 && !started.exists() && installer.isRunning(); ++i)
            juce::Thread::sleep (20);

        ASSERT_TRUE (started.exists()) << "the installer reached its post-install program";
        ASSERT_TRUE (installer.kill()) << "SIGKILL, in the middle of the extraction";
        installer.waitForProcessToFinish (10000);
    }

    // Released now, so the second run's post-install program does not wait.
    release.file.create();
    ASSERT_TRUE (drive ("Program Files/Quorvane/Partiscope/Partiscope.exe").existsAsFile());
    // The first run got no further than installing the main program, so its created folders are
    // known only from what it recorded before the kill.
    ASSERT_FALSE (drive ("Program Files/Quorvane/Partiscope/Uninstall Partiscope.bat").exists()) << "killed before the script";

    const auto run = runInstaller (INSTALLER_APP_INTERRUPTED_INSTALLER, { "--headless" }, headlessRunTimeoutMs);
    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 0) << run.output;

    // trimEnd drops the final line end, so the last element is the script's final command line.
    const auto lines = juce::StringArray::fromLines (uninstallScriptText().trimEnd());
    // The folders the killed first run created are still removed here, even though the second run
    // found them already present.
    EXPECT_EQ (lines.strings.getLast(), juce::String (R"((goto) 2>nul & del /f /q "%~f0" & rmdir "C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Quorvane" 2>nul)"
                                                      R"( & rmdir "C:\Program Files\Quorvane\Partiscope" 2>nul)"
                                                      R"( & rmdir "C:\ProgramData\Quorvane\Partiscope" 2>nul & rmdir "C:\Program Files\Quorvane" 2>nul)"
                                                      R"( & rmdir "C:\ProgramData\Quorvane" 2>nul)"));
}

namespace
{
const juce::String e2eRecordKey ("SOFTWARE\\WOW6432Node\\Quorvane\\Installed Folders\\{7C4E1D2A-5B6F-4A3C-9D8E-0F1A2B3C4D5E}");

/** One machine of a test that runs the e2e installer on several machines at once. Its
    functions act on the machine's drive and registry while the object is the current one. */
struct Machine
{
    // The root is the folder that stands for this machine's drive and registry.
    explicit Machine (const juce::File& machineRoot)
        : root (machineRoot)
    {
    }

    /** Makes this machine the one the sandbox functions act on, for the life of the result. */
    std::unique_ptr<ScopedEnvironmentVariable> use() const
    {
        // The variable names the root the sandbox functions resolve against. It is restored when
        // the returned object is destroyed, so its lifetime marks which machine is current.
        return std::make_unique<ScopedEnvironmentVariable> ("QUORVANE_WINDOWS_ROOT", root.getFullPathName().toRawUTF8());
    }

    juce::File root;
    // The disks mounted for this machine stay mounted as long as the Machine lives, and are
    // unmounted with it.
    std::vector<std::unique_ptr<ScopedSmallDisk>> disks;
};

/** A new machine, "machine<n>" in the sandbox's root. */
Machine& addMachine (std::vector<std::unique_ptr<Machine>>& machines, const ScopedSandbox& sandbox)
{
    // The index is taken before the push, so the machines are named machine0, machine1 and so on.
    machines.push_back (std::make_unique<Machine> (sandbox.getRoot().getChildFile ("machine" + juce::String ((int) machines.size()))));
    return *machines.back();
}

/** Whether the run ended with exitCode; its output when not. */
::testing::AssertionResult endedWith (const InstallerRun& run, int exitCode)
{
    // An AssertionResult lets the caller's failure message carry the run's output without
    // repeating it at each call.
    if (!run.finished)
        return ::testing::AssertionFailure() << "the run did not end";

    if (run.exitCode != exitCode)
        return ::testing::AssertionFailure() << "exit code " << run.exitCode << "\n"
                                             << run.output;

    return ::testing::AssertionSuccess();
}

/** Runs the e2e installer on every machine at once. */
std::vector<MachineRun> runE2eAtOnce (const std::vector<std::unique_ptr<Machine>>& machines)
{
    std::vector<MachineRun> runs;

    // The arguments are empty: runHeadlessAtOnce supplies what makes each run headless, and each
    // result lands in its MachineRun.
    for (const auto& machine : machines)
        runs.push_back ({ machine->root, INSTALLER_APP_E2E_INSTALLER, {} });

    // The machines run together, so the installation's fixed pauses are paid once rather than once
    // per case.
    runHeadlessAtOnce (runs, headlessRunTimeoutMs);
    return runs;
}

/** A full disk mounted over the Windows folder, which is made first when missing. */
bool mountFullDisk (Machine& machine, const juce::String& windowsFolder)
{
    const auto folder = toHostPath (windowsFolder);
    folder.createDirectory();
    // The disk is kept in the machine even when mounting fails, so an unmount is tried later only
    // if the mount succeeded.
    machine.disks.push_back (std::make_unique<ScopedSmallDisk> (folder, "64k"));
    // The && skips the fill when the mount failed, so false means either no mount or a disk not
    // filled to zero.
    return machine.disks.back()->mounted() && machine.disks.back()->fillUntil (0);
}

bool isOnDisk (const juce::String& windowsPath)
{
    const auto file = toHostPath (windowsPath);
    // A link whose target is missing still counts as being on disk.
    return file.exists() || file.isSymbolicLink();
}
} // namespace

TEST (FailedRunLeftovers, AFailedRunRemovesTheEmptyFoldersItMadeAndARecordNoUninstallEntryRefersTo)
{
    struct Case
    {
        const char* name;
        bool programDataFull;            // "C:\ProgramData\Quorvane" is made before and full
        bool earlierUninstallEntry;      // an earlier installation's entry and record are there
        juce::StringArray foldersBefore; // made before the run (on the full disks)
        juce::StringArray foldersGone;   // after the run
        juce::StringArray foldersKept;
        // The expected record is written as registryValuesText renders it, "name=value", with the
        // folders separated by newlines.
        juce::String record; // the record's values after the run; "" for no record at all
    };

    // The earlier installation's record lists the two folders it created under Program Files.
    const juce::String earlierRecord ("CreatedFolders=C:\\Program Files\\Quorvane\nC:\\Program Files\\Quorvane\\Partiscope");

    // In the first case, both disks are full, so nothing installs and each folder the run made is
    // removed again. The ProgramData folder made before the run stays, and no record is left.
    const Case cases[] = {
        { "nothing could be installed", true, false, {}, { "C:\\Program Files\\Quorvane", "C:\\ProgramData\\Quorvane\\Partiscope", "C:\\ProgramData\\Quorvane\\Quorvane Hub" }, { "C:\\ProgramData\\Quorvane" }, "" },
        { "the programs in ProgramData were installed", false, false, { "C:\\Program Files\\Quorvane" }, { "C:\\Program Files\\Quorvane\\Partiscope" }, { "C:\\Program Files\\Quorvane", "C:\\ProgramData\\Quorvane\\Partiscope", "C:\\ProgramData\\Quorvane\\Quorvane Hub" }, "CreatedFolders=C:\\ProgramData\\Quorvane\nC:\\ProgramData\\Quorvane\\Partiscope\nC:\\ProgramData\\Quorvane\\Quorvane Hub" },
        { "an uninstall entry refers to the record", true, true, {}, { "C:\\Program Files\\Quorvane", "C:\\ProgramData\\Quorvane\\Partiscope", "C:\\ProgramData\\Quorvane\\Quorvane Hub" }, { "C:\\ProgramData\\Quorvane" }, earlierRecord + "\nC:\\ProgramData\\Quorvane\\Partiscope\nC:\\ProgramData\\Quorvane\\Quorvane Hub" },
    };

    ScopedSandbox sandbox; // holds the machines' roots and removes them afterwards
    std::vector<std::unique_ptr<Machine>> machines;

    for (const auto& c : cases)
    {
        auto& machine = addMachine (machines, sandbox);
        // current lives to the end of the loop body, so the disk, folders and registry set up
        // below belong to this machine.
        const auto current = machine.use();

        // GTEST_SKIP inside the loop returns from the whole test, so no case runs when mounting is
        // not allowed.
        if (!mountFullDisk (machine, "C:\\Program Files"))
        {
            GTEST_SKIP() << "this process may not mount a file system";
        }

        if (c.programDataFull)
        {
            ASSERT_TRUE (mountFullDisk (machine, "C:\\ProgramData\\Quorvane")) << c.name;
        }

        // These folders exist before the run, so the installer must keep them, as foldersKept
        // shows.
        for (const auto& folder : c.foldersBefore)
            ASSERT_TRUE (toHostPath (folder).createDirectory()) << c.name;

        if (c.earlierUninstallEntry)
        {
            putRegistryValue (RegistryHive::localMachine, e2eUninstallKey, { "UninstallString", RegistryValueType::string, "cmd.exe /C \"\"C:\\Program Files\\Quorvane\\Partiscope\\Uninstall Partiscope.bat\"\"" });
            // Only the part after "=" is stored, the newline-separated folder list.
            putRegistryValue (RegistryHive::localMachine, e2eRecordKey, { "CreatedFolders", RegistryValueType::string, earlierRecord.fromFirstOccurrenceOf ("=", false, false) });
        }
    }

    // All machines are set up first, then run together.
    const auto runs = runE2eAtOnce (machines);

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        const auto& run = runs[i].result;
        // The machine is selected again so the checks read its drive and registry, not the last
        // one set up.
        const auto current = machines[i]->use();

        ASSERT_TRUE (endedWith (run, 9)) << c.name;
        EXPECT_TRUE (run.output.contains (hubNotInstalled)) << c.name << "\n"
                                                            << run.output;
        EXPECT_FALSE (isOnDisk (legacyLink)) << c.name << ": no link to a hub that is not installed";

        for (const auto& folder : c.foldersGone)
            EXPECT_FALSE (isOnDisk (folder)) << c.name << ": " << folder;

        for (const auto& folder : c.foldersKept)
            EXPECT_TRUE (toHostPath (folder).isDirectory()) << c.name << ": " << folder;

        // The record exists exactly when the case expects one, and its values must match, ""
        // meaning none.
        EXPECT_EQ (registryKeyExists (RegistryHive::localMachine, e2eRecordKey), c.record.isNotEmpty()) << c.name;
        EXPECT_EQ (registryValuesText (RegistryHive::localMachine, e2eRecordKey), c.record) << c.name;
        // A failed run never adds an uninstall entry, and it keeps an earlier one.
        EXPECT_EQ (registryKeyExists (RegistryHive::localMachine, e2eUninstallKey), c.earlierUninstallEntry) << c.name;
    }
}

TEST (UninstallScriptLinks, TheScriptDeletesTheShortcutAndLinkItsInstallationMadeAndNoOther)
{
    struct Case
    {
        const char* name;
        bool shortcutAndLinkThereBefore; // someone else's, e.g. the hub's own installer's
        bool deletesThem;
    };

    const Case cases[] = {
        { "made by this installation", false, true },
        { "there before", true, false },
    };

    ScopedSandbox sandbox;
    std::vector<std::unique_ptr<Machine>> machines;

    for (const auto& c : cases)
    {
        const auto current = addMachine (machines, sandbox).use();

        // The hub is installed, so the legacy link has a target.
        const auto hub = toHostPath ("C:\\Program Files\\Quorvane\\Quorvane Hub\\Quorvane Hub.exe");
        // Creating the hub's program makes the hub count as installed, so the legacy link is made
        // and has a target.
        ASSERT_TRUE (hub.create());

        if (c.shortcutAndLinkThereBefore)
        {
            ASSERT_TRUE (toHostPath (startMenuShortcut).create());
            ASSERT_TRUE (toHostPath (legacyLink).getParentDirectory().createDirectory());
            // The link points to the hub's Windows path, as one made beforehand by someone else's
            // installer would.
            ASSERT_TRUE (createSymbolicLink (toHostPath (legacyLink), toWindowsPath (hub)));
        }
    }

    const auto runs = runE2eAtOnce (machines);

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        const auto& run = runs[i].result;
        const auto current = machines[i]->use();

        ASSERT_TRUE (endedWith (run, 0)) << c.name;
        EXPECT_TRUE (run.output.contains ("Creating link to Quorvane Hub for legacy applications...\n   >> Success!\n")) << c.name << "\n"
                                                                                                                         << run.output;
        // In both cases the link exists after the run, whether the run made it or found it.
        EXPECT_TRUE (toHostPath (legacyLink).isSymbolicLink()) << c.name;

        const auto script = toHostPath ("C:\\Program Files\\Quorvane\\Partiscope\\Uninstall Partiscope.bat").loadFileAsString().replace ("\r\n", "\n");
        const auto links = uninstallscripttest::expectedLinkBlock (startMenuShortcut) + uninstallscripttest::expectedLinkBlock (legacyLink);
        const auto startMenuFolder = juce::String (R"(rmdir "C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Quorvane" 2>nul)");

        if (c.deletesThem)
        {
            // The link blocks sit right after the icon's deletion, the last line ending in
            // "2>nul", and right before the folder section.
            EXPECT_TRUE (script.contains ("2>nul\n" + links + ":: The folders this product's installations created")) << c.name << ": after the files, before the folders\n"
                                                                                                                      << script;
            EXPECT_TRUE (script.contains (startMenuFolder)) << c.name;
        }
        else
        {
            EXPECT_FALSE (script.contains ("echo Deleting link")) << c.name << "\n"
                                                                  << script;
            // The Start Menu folder is not removed either, because this installation did not
            // create it.
            EXPECT_FALSE (script.contains (startMenuFolder)) << c.name;
        }
    }
}

TEST_F (HeadlessRunTest, AMachineHiveTooLargeToReadEndsTheRunWithAnErrorNamingItAndNeverReadsAsNoLegacyProduct)
{
    ScopedEnvironmentVariable admin ("QUORVANE_WINDOWS_ADMIN", "1");
    // The first installation fills the hive with entries, which are kept below the padding.
    ASSERT_EQ (runInstaller (INSTALLER_APP_E2E_INSTALLER, { "--headless" }, headlessRunTimeoutMs).exitCode, 0) << "the first installation";

    // The legacy product is listed in a hive of valid JSON that has grown past what a read takes.
    const juce::String legacyUninstaller ("C:\\Legacy\\unins000.exe");
    const auto uninstaller = toHostPath (legacyUninstaller);
    ASSERT_TRUE (uninstaller.getParentDirectory().createDirectory());
    // The script is written without a byte-order mark and with "\n" line ends, so the shell can
    // run it. If run, it leaves "ran" beside itself.
    ASSERT_TRUE (uninstaller.replaceWithText ("#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n", false, false, "\n"));
    ASSERT_TRUE (uninstaller.setExecutePermission (true));
    putRegistryValue (RegistryHive::localMachine, "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{8D0C3F61-5E2B-4B97-9A4C-1F6E0D7B2C95}_is1",
                      { "UninstallString", RegistryValueType::string, "\"" + legacyUninstaller + "\"" });

    const auto hive = sandbox.getRoot().getChildFile ("registry/HKLM.json");
    const auto listed = hive.loadFileAsString();
    ASSERT_TRUE (listed.trimStart().startsWithChar ('['));
    // The hive stays valid JSON: a new first object carrying a 17 MiB string value is put before
    // the original entries, which follow after their "[" is dropped.
    const auto padded = "[{\"path\": \"SOFTWARE\\\\Padding\", \"values\": [{\"name\": \"Pad\", \"type\": \"REG_SZ\", \"data\": \"" + juce::String::repeatedString ("x", 17 * 1024 * 1024) + "\"}]}, " + listed.trimStart().substring (1);
    ASSERT_TRUE (hive.replaceWithText (padded, false, false, "\n"));

    // timeout kills the run after 120 s, so a read that never ends cannot stall the test.
    const auto run = runInstaller ("timeout", { "--signal=KILL", "120", INSTALLER_APP_E2E_INSTALLER, "--headless" }, headlessRunTimeoutMs);

    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 9) << run.output;
    EXPECT_FALSE (run.output.contains ("Installation finished successfully.")) << run.output;
    const juce::String legacyError ("Error removing legacy Partiscope 1.3.9.\nSystem message: ");
    // The reason is the first line after the legacy error's header.
    const auto reason = run.output.fromFirstOccurrenceOf (legacyError, false, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (reason.contains (hive.getFullPathName())) << "the legacy product's removal fails, naming the hive, rather than finding no legacy product\n"
                                                           << run.output;
    EXPECT_FALSE (uninstaller.getSiblingFile ("ran").exists()) << "its uninstaller could not be found";
    // The hive is compared whole, so the run must leave it exactly as written, padding included.
    EXPECT_TRUE (hive.loadFileAsString() == padded) << "the hive stays byte for byte";
}
