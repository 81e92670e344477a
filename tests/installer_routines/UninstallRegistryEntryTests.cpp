/*
 * Tests writing the uninstall entry into the machine registry hive of a sandbox, and the uninstall
 * command stored in it. The fixture creates the main folder and a 64-byte icon, and makeEntry
 * fills every field with numbered extra paths. The write helper collects every error text, and
 * writtenNames reads back the value names in their stored order. The tests cover the full value
 * order, the hidden read-only icon file, replacement on a second installation, stopping at the
 * first failure with exactly one error text, an unresolved install folder, and command quoting.
 * They also cover uninstaller paths the command cannot carry.
 */
#include "installer/routines/UninstallRegistryEntry.h"
#include "installer/routines/UninstallScript.h"

#include "RecordsTestSupport.h"
#include "WindowsPlatformTestHooks.h"

#include <gtest/gtest.h>

namespace
{
using namespace WindowsPlatform;
using namespace WindowsPlatform::TestHooks;

// The uninstall key is getUninstallKeyPath of this id, which the first test spells out in full.
const juce::String uuid ("5b1f0a2d-93c4-47e8-a61d-0c7e4b92f3a8");

class UninstallRegistryEntryTest : public ::testing::Test
{
protected:
    UninstallRegistryEntryTest()
    {
        // The icon file is written into this folder, so it must exist before any write.
        mainFolder().createDirectory();

        // One byte taken from each int i, giving a 64-byte icon to compare against what lands on
        // disk.
        for (int i = 0; i < 64; ++i)
            icon.append (&i, 1);
    }

    /** In the sandbox that is current now. */
    static juce::File mainFolder() { return toHostPath ("C:/Program Files/Quorvane/Quorvane Hub"); }

    UninstallEntry makeEntry (int numExtraPaths) const
    {
        UninstallEntry entry;
        entry.displayName = "Quorvane Hub";
        entry.displayVersion = "1.1.2";
        entry.appUuid = uuid;
        entry.publisher = "Quorvane";
        entry.installLocation = mainFolder();
        entry.uninstallerPath = "C:/Program Files/Quorvane/Quorvane Hub/Uninstall Quorvane Hub.bat";
        entry.webLink = "https://quorvane.example";
        // The entry holds only a pointer into icon, so a change to icon needs the pointer taken
        // again, as the second test does.
        entry.iconData = icon.getData();
        entry.iconSize = (int) icon.getSize();

        // The worker may hand either slash; the records hold backslashes.
        for (int i = 0; i < numExtraPaths; ++i)
            entry.extraPaths.add ((i % 2 == 0 ? "C:\\ProgramData\\Quorvane\\Quorvane Hub\\Tool" : "C:/ProgramData/Quorvane/Quorvane Hub/Tool") + juce::String (i) + ".exe");

        return entry;
    }

    /** Writes the entry, collecting every error text. */
    bool write (const UninstallEntry& entry)
    {
        return writeUninstallRegistryEntry (entry, [this] (const juce::String& e)
                                            { errors.add (e); });
    }

    // Names come back in stored order, so this also checks the order of the writes.
    juce::StringArray writtenNames() const
    {
        juce::StringArray names;

        for (const auto& v : getRegistryValues (RegistryHive::localMachine, getUninstallKeyPath (uuid)))
            names.add (v.name);

        return names;
    }

    ScopedSandbox sandbox;
    juce::MemoryBlock icon;
    juce::StringArray errors;
};

RegistryValue text (const char* name, const juce::String& value)
{
    return { name, RegistryValueType::string, value };
}
} // namespace

TEST_F (UninstallRegistryEntryTest, WritesEveryValueInOrderAndAHiddenReadOnlyIcon)
{
    ASSERT_TRUE (write (makeEntry (3)));
    EXPECT_TRUE (errors.isEmpty());

    // A .bat uninstaller runs through cmd.exe /C with the quoted path wrapped in one more pair of
    // quotes; the quiet command is the same plus --headless.
    const auto command = juce::String ("cmd.exe /C \"\"C:\\Program Files\\Quorvane\\Quorvane Hub\\Uninstall Quorvane Hub.bat\"\"");
    const juce::Array<RegistryValue> expected{
        text ("DisplayName", "Quorvane Hub"),
        text ("DisplayVersion", "1.1.2"),
        text ("HelpLink", "https://quorvane.example"),
        text ("InstallLocation", "C:\\Program Files\\Quorvane\\Quorvane Hub"),
        text ("ExtraPath0", "C:\\ProgramData\\Quorvane\\Quorvane Hub\\Tool0.exe"),
        text ("ExtraPath1", "C:\\ProgramData\\Quorvane\\Quorvane Hub\\Tool1.exe"),
        text ("ExtraPath2", "C:\\ProgramData\\Quorvane\\Quorvane Hub\\Tool2.exe"),
        text ("Publisher", "Quorvane"),
        text ("EstimatedSize", "0"),
        text ("UninstallString", command),
        text ("QuietUninstallString", command + " --headless"),
        text ("URLInfoAbout", "https://quorvane.example"),
        text ("URLUpdateInfo", "https://quorvane.example"),
        text ("DisplayIcon", "C:\\Program Files\\Quorvane\\Quorvane Hub\\icon.ico"),
    };

    const auto written = getRegistryValues (RegistryHive::localMachine, "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{" + uuid + "}");
    ASSERT_EQ (written.size(), expected.size());

    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (written[i], expected[i]) << "value " << i << " " << expected[i].name;

    juce::MemoryBlock iconBytes;
    const auto iconFile = mainFolder().getChildFile ("icon.ico");
    ASSERT_TRUE (iconFile.loadFileAsData (iconBytes));
    EXPECT_EQ (iconBytes, icon);
    // Exactly hidden and read-only, and no other attribute.
    EXPECT_EQ (getFileAttributes (iconFile), fileAttributeHidden | fileAttributeReadOnly);
}

TEST_F (UninstallRegistryEntryTest, SecondInstallationReplacesTheReadOnlyIconAndTheValues)
{
    ASSERT_TRUE (write (makeEntry (2)));

    auto entry = makeEntry (0);
    entry.displayVersion = "1.2.0";
    // Shrinks the icon to 10 bytes; the pointer is taken again below because setSize may move the
    // data. The second write must replace a read-only file.
    icon.setSize (10, true);
    entry.iconData = icon.getData();
    entry.iconSize = 10;

    ASSERT_TRUE (write (entry));
    EXPECT_EQ (mainFolder().getChildFile ("icon.ico").getSize(), 10);
    // Index 1 is DisplayVersion in the fixed order, now replaced by the new version.
    EXPECT_EQ (getRegistryValues (RegistryHive::localMachine, getUninstallKeyPath (uuid))[1], text ("DisplayVersion", "1.2.0"));
}

TEST_F (UninstallRegistryEntryTest, NoExtraPathsWritesNoExtraPathValue)
{
    ASSERT_TRUE (write (makeEntry (0)));
    // Without extra paths the order runs from InstallLocation straight to Publisher.
    EXPECT_EQ (writtenNames(), juce::StringArray ({ "DisplayName", "DisplayVersion", "HelpLink", "InstallLocation", "Publisher", "EstimatedSize", "UninstallString", "QuietUninstallString", "URLInfoAbout", "URLUpdateInfo", "DisplayIcon" }));
}

TEST_F (UninstallRegistryEntryTest, FirstFailureReportsOneTextAndWritesNothingAfterIt)
{
    const auto key = getUninstallKeyPath (uuid);

    struct Case
    {
        const char* name;
        std::function<void()> inject;
        juce::String error;
        juce::StringArray written;
    };

    // Each case makes one step fail, and written lists the values already in when it does. A
    // failed key creation and a failed key open give different texts, and a refused extra path
    // names ExtraPath without its number.
    const Case cases[] = {
        { "key cannot be created", [&]
          { failCreateRegistryKey (RegistryHive::localMachine, key); },
          "Error creating uninstall registry entry",
          {} },
        { "key cannot be opened", [&]
          { failOpenRegistryKey (RegistryHive::localMachine, key); },
          "Error creating Registry DisplayName key",
          {} },
        { "first value refused", [&]
          { failSetRegistryValue (RegistryHive::localMachine, key, "DisplayName"); },
          "Error creating Registry DisplayName key",
          {} },
        { "second extra path refused", [&]
          { failSetRegistryValue (RegistryHive::localMachine, key, "ExtraPath1"); },
          "Error creating Registry ExtraPath key",
          { "DisplayName", "DisplayVersion", "HelpLink", "InstallLocation", "ExtraPath0" } },
        { "publisher refused", [&]
          { failSetRegistryValue (RegistryHive::localMachine, key, "Publisher"); },
          "Error creating Registry Publisher key",
          { "DisplayName", "DisplayVersion", "HelpLink", "InstallLocation", "ExtraPath0", "ExtraPath1" } },
        { "quiet command refused", [&]
          { failSetRegistryValue (RegistryHive::localMachine, key, "QuietUninstallString"); },
          "Error creating Registry QuietUninstallString key",
          { "DisplayName", "DisplayVersion", "HelpLink", "InstallLocation", "ExtraPath0", "ExtraPath1", "Publisher", "EstimatedSize", "UninstallString" } },
        { "icon value refused", [&]
          { failSetRegistryValue (RegistryHive::localMachine, key, "DisplayIcon"); },
          "Error creating Registry DisplayIcon key",
          { "DisplayName", "DisplayVersion", "HelpLink", "InstallLocation", "ExtraPath0", "ExtraPath1", "Publisher", "EstimatedSize", "UninstallString", "QuietUninstallString", "URLInfoAbout", "URLUpdateInfo" } },
    };

    for (const auto& c : cases)
    {
        // A fresh sandbox per case, so neither injected failures nor written values carry over;
        // the main folder is created again inside it.
        ScopedSandbox own;
        mainFolder().createDirectory();
        errors.clear();
        c.inject();

        // Two extra paths give ExtraPath0 and ExtraPath1, so the second can be the one refused.
        EXPECT_FALSE (write (makeEntry (2))) << c.name;
        EXPECT_EQ (errors, juce::StringArray (c.error)) << c.name;
        EXPECT_EQ (writtenNames(), c.written) << c.name;
    }
}

TEST_F (UninstallRegistryEntryTest, FailureWithoutAnErrorFunctionIsStillReported)
{
    failCreateRegistryKey (RegistryHive::localMachine, getUninstallKeyPath (uuid));
    // With no error function the failure still shows in the return value.
    EXPECT_FALSE (writeUninstallRegistryEntry (makeEntry (0), nullptr));
}

TEST_F (UninstallRegistryEntryTest, UnresolvedMainFolderGetsNoIconFileAnywhere)
{
    auto entry = makeEntry (0);
    // A path with no drive letter maps to no host file, so the install location is the empty File.
    entry.installLocation = toHostPath ("/Quorvane/Quorvane Hub");
    ASSERT_EQ (entry.installLocation, juce::File());

    ASSERT_TRUE (write (entry));
    // No icon may be written at the host root when the folder is empty.
    EXPECT_FALSE (juce::File ("/icon.ico").exists());

    const auto values = getRegistryValues (RegistryHive::localMachine, getUninstallKeyPath (uuid));
    // Index 3 is InstallLocation; both it and DisplayIcon are written as empty strings.
    EXPECT_EQ (values[3], text ("InstallLocation", ""));
    EXPECT_EQ (values.getLast(), text ("DisplayIcon", ""));
}

TEST (UninstallCommand, QuotesTheProgramPathAndRunsScriptsThroughCmd)
{
    struct Case
    {
        const char* path;
        const char* command;
    };

    // Only the lower-case .bat path in these cases goes through cmd; an .exe and UNINSTALL.BAT are
    // just quoted as programs.
    const Case cases[] = {
        { "C:\\Program Files\\Quorvane\\Uninstall Quorvane Hub.bat", "cmd.exe /C \"\"C:\\Program Files\\Quorvane\\Uninstall Quorvane Hub.bat\"\"" },
        { "C:\\Program Files (x86)\\Q\\Uninstall Q.bat", "cmd.exe /C \"\"C:\\Program Files (x86)\\Q\\Uninstall Q.bat\"\"" },
        { "C:\\Program Files\\Quorvane\\unins000.exe", "\"C:\\Program Files\\Quorvane\\unins000.exe\"" },
        { "C:\\Program Files\\Quorvane\\UNINSTALL.BAT", "\"C:\\Program Files\\Quorvane\\UNINSTALL.BAT\"" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (getUninstallCommand (c.path), c.command) << c.path;
}

TEST (UninstallCommand, TheStoredCommandStartsTheProgramAndNotAShorterPrefix)
{
    ScopedSandbox sandbox;
    // A decoy at C:/Program.exe would start if the unquoted path were split at its first space;
    // the output must name the real uninstaller and pass --headless through.
    recordstest::writeProgram ("C:/Program.exe", "decoy");
    recordstest::writeProgram ("C:/Program Files/Quorvane/unins000.exe", "uninstaller");

    juce::String error;
    // error receives the reason when no process can be started.
    auto process = startProcess (getUninstallCommand ("C:\\Program Files\\Quorvane\\unins000.exe") + " --headless", &error);
    ASSERT_NE (process, nullptr) << error;
    EXPECT_EQ (process->readAllProcessOutput().trim(), "uninstaller --headless");
}

TEST_F (UninstallRegistryEntryTest, AnUninstallerPathTheCommandCannotCarryWritesNoEntry)
{
    struct Case
    {
        const char* path;
        bool written;
    };

    // Quotes and line breaks are refused for any program, while & ^ ! and parentheses are accepted
    // in a .bat path.
    const Case cases[] = {
        { "C:\\Apps\\Un&install %TEMP% ^x.bat", false }, // cmd expands "%" even inside quotes
        { "C:\\Apps\\100%\\UNINSTALL.BAT", false },
        { "C:\\Apps\\Un\"install.exe", false },
        { "C:\\Apps\\Un\ninstall.exe", false },
        { "C:\\Music & Audio\\Un&install ^x! (1).bat", true },
        { "C:\\Apps\\100%\\unins000.exe", true }, // started without cmd
    };

    for (const auto& c : cases)
    {
        ScopedSandbox ownSandbox;
        mainFolder().createDirectory();
        errors.clear();
        auto entry = makeEntry (0);
        entry.uninstallerPath = c.path;

        EXPECT_EQ (write (entry), c.written) << c.path;
        // A refused path leaves no key at all, not even a partial one.
        EXPECT_EQ (registryKeyExists (RegistryHive::localMachine, getUninstallKeyPath (uuid)), c.written) << c.path;

        if (c.written)
            EXPECT_EQ (getRegistryValues (RegistryHive::localMachine, getUninstallKeyPath (uuid))[6].data.toString(), getUninstallCommand (c.path)) << c.path;
        else
            EXPECT_EQ (errors, juce::StringArray ("The uninstall entry was not written: the uninstall command cannot carry the path \"" + juce::String (c.path) + "\"")) << c.path;
    }
}
