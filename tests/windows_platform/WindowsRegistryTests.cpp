/*
 * Checks the registry calls against per-hive JSON files under the sandbox's registry folder. Key
 * paths match without regard to case but keep the spelling first written. Values keep their
 * insertion order and type. Failure hooks hit only the key or value they name.
 * getRegistryValueAsText reads a full "hive\key\value" path as text. registerFileAssociation
 * writes three default values under the current user's Software\Classes, one after another,
 * stopping at the first failure.
 */
#include "WindowsPlatform.h"
#include "WindowsPlatformTestHooks.h"

#include <gtest/gtest.h>

using namespace WindowsPlatform;
using TestHooks::RegistryValue;
using TestHooks::RegistryValueType;

namespace
{
const juce::String uninstallKey ("SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{5b1f0a2d-93c4-47e8-a61d-0c7e4b92f3a8}");

class WindowsRegistryTest : public ::testing::Test
{
protected:
    TestHooks::ScopedSandbox sandbox;
};
} // namespace

TEST_F (WindowsRegistryTest, KeysAreCaseInsensitiveAndValuesKeepTheirOrderAndType)
{
    ASSERT_TRUE (createRegistryKey (RegistryHive::localMachine, uninstallKey));
    // Upper-case spelling finds the key, and so does a leading part of its path, so the parent
    // keys were created as well; the other hive does not have it.
    EXPECT_TRUE (openRegistryKey (RegistryHive::localMachine, uninstallKey.toUpperCase()));
    EXPECT_TRUE (openRegistryKey (RegistryHive::localMachine, "software\\wow6432node"));
    EXPECT_FALSE (openRegistryKey (RegistryHive::currentUser, uninstallKey));

    EXPECT_TRUE (setRegistryString (RegistryHive::localMachine, uninstallKey, "DisplayName", "Quorvane Hub"));
    // A lower-case key path and a lower-case value name address the same key and value. The later
    // write replaces DisplayName in place, keeping its first spelling and its position.
    EXPECT_TRUE (setRegistryString (RegistryHive::localMachine, uninstallKey.toLowerCase(), "DisplayVersion", "1.1.2"));
    EXPECT_TRUE (setRegistryString (RegistryHive::localMachine, uninstallKey, "displayname", "Quorvane Hub 2"));
    // Creating a key that already exists returns true and leaves its values as they were.
    EXPECT_TRUE (createRegistryKey (RegistryHive::localMachine, uninstallKey)); // opening an existing key keeps it

    const juce::Array<RegistryValue> expected{
        RegistryValue{ "DisplayName", RegistryValueType::string, "Quorvane Hub 2" },
        RegistryValue{ "DisplayVersion", RegistryValueType::string, "1.1.2" },
    };
    EXPECT_EQ (TestHooks::getRegistryValues (RegistryHive::localMachine, uninstallKey), expected);

    auto json = sandbox.getRoot().getChildFile ("registry/HKLM.json").loadFileAsString();
    EXPECT_TRUE (json.contains ("{5b1f0a2d-93c4-47e8-a61d-0c7e4b92f3a8}")) << json; // spelling kept
    // Nothing was written to the current-user hive, so its file is never created.
    EXPECT_FALSE (sandbox.getRoot().getChildFile ("registry/HKCU.json").exists());
}

TEST_F (WindowsRegistryTest, SettingAValueNeedsAnExistingKey)
{
    EXPECT_FALSE (setRegistryString (RegistryHive::localMachine, "SOFTWARE\\Missing", "Value", "x"));
    // A failed set does not leave the missing key behind.
    EXPECT_FALSE (TestHooks::registryKeyExists (RegistryHive::localMachine, "SOFTWARE\\Missing"));
}

TEST_F (WindowsRegistryTest, InjectedFailuresHitOnlyTheirKeyOrValue)
{
    TestHooks::failCreateRegistryKey (RegistryHive::localMachine, "SOFTWARE\\Refused");
    TestHooks::failOpenRegistryKey (RegistryHive::localMachine, uninstallKey.toUpperCase());
    TestHooks::failSetRegistryValue (RegistryHive::localMachine, uninstallKey, "Publisher");

    // The hook was registered as "SOFTWARE\Refused" yet still matches a lower-case path, so
    // failure hooks also match without regard to case.
    EXPECT_FALSE (createRegistryKey (RegistryHive::localMachine, "software\\refused"));
    EXPECT_FALSE (TestHooks::registryKeyExists (RegistryHive::localMachine, "SOFTWARE\\Refused"));

    // Creating the key succeeds even though opening it is set to fail, so the two hooks act
    // separately.
    EXPECT_TRUE (createRegistryKey (RegistryHive::localMachine, uninstallKey));
    EXPECT_FALSE (openRegistryKey (RegistryHive::localMachine, uninstallKey));
    EXPECT_FALSE (setRegistryString (RegistryHive::localMachine, uninstallKey, "Publisher", "Quorvane"));
    EXPECT_TRUE (setRegistryString (RegistryHive::localMachine, uninstallKey, "DisplayName", "Quorvane Hub"));
    // Only DisplayName was stored; the refused Publisher value left nothing behind.
    EXPECT_EQ (TestHooks::getRegistryValues (RegistryHive::localMachine, uninstallKey).size(), 1);

    TestHooks::clearFailures();
    EXPECT_TRUE (openRegistryKey (RegistryHive::localMachine, uninstallKey));
    EXPECT_TRUE (createRegistryKey (RegistryHive::localMachine, "SOFTWARE\\Refused"));
}

TEST_F (WindowsRegistryTest, ReadsValuesAsTextTheWayTheLegacyRemovalDoes)
{
    const juce::String key ("SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{8D0C3F61-5E2B-4B97-9A4C-1F6E0D7B2C95}_is1");
    juce::MemoryBlock bytes ("ab", 2);
    TestHooks::putRegistryValue (RegistryHive::localMachine, key, { "UninstallString", RegistryValueType::string, "\"C:\\Program Files\\Partiscope\\unins000.exe\"" });
    // A dword of -1 reads back as the text "-1". The two-byte binary value reads as empty text.
    TestHooks::putRegistryValue (RegistryHive::localMachine, key, { "Count", RegistryValueType::dword, -1 });
    TestHooks::putRegistryValue (RegistryHive::localMachine, key, { "Blob", RegistryValueType::binary, bytes });
    // An empty value name is the key's default value, which a full path ending in "\" addresses.
    TestHooks::putRegistryValue (RegistryHive::currentUser, "Software\\Classes\\.ptpreset", { "", RegistryValueType::string, "ptpreset" });

    struct Case
    {
        juce::String fullPath, expected;
    };

    // Both the long hive name and the HKLM short form are accepted. The value name matches without
    // regard to case. Unknown hives, missing values and an empty path all give empty text.
    const Case cases[] = {
        { "HKEY_LOCAL_MACHINE\\" + key + "\\UninstallString", "\"C:\\Program Files\\Partiscope\\unins000.exe\"" },
        { "HKLM\\" + key.toLowerCase() + "\\uninstallstring", "\"C:\\Program Files\\Partiscope\\unins000.exe\"" },
        { "HKEY_LOCAL_MACHINE\\" + key + "\\Count", "-1" },
        { "HKEY_LOCAL_MACHINE\\" + key + "\\Blob", "" },
        { "HKEY_LOCAL_MACHINE\\" + key + "\\Missing", "" },
        { "HKEY_CURRENT_USER\\" + key + "\\UninstallString", "" },
        { "HKEY_CURRENT_USER\\Software\\Classes\\.ptpreset\\", "ptpreset" },
        { "HKEY_NOWHERE\\" + key + "\\UninstallString", "" },
        { "", "" },
    };

    for (auto& c : cases)
        EXPECT_EQ (getRegistryValueAsText (c.fullPath), c.expected) << c.fullPath;

    // Index 2 is Blob, by insertion order, and reading it as text left its bytes unchanged.
    EXPECT_EQ (TestHooks::getRegistryValues (RegistryHive::localMachine, key)[2].data, juce::var (bytes));
}

TEST_F (WindowsRegistryTest, FileAssociationQuotesTheProgramPath)
{
    const juce::String exe ("C:\\Program Files\\Quorvane\\Partiscope\\Partiscope.exe");
    ASSERT_TRUE (registerFileAssociation (".ptpreset", "ptpreset", "Partiscope Preset File", exe));

    struct Case
    {
        const char* keyPath;
        juce::String defaultValue;
    };

    const Case cases[] = {
        { "Software\\Classes\\.ptpreset", "ptpreset" },
        { "Software\\Classes\\ptpreset", "Partiscope Preset File" },
        { "Software\\Classes\\ptpreset\\shell\\open\\command", "\"" + exe + "\" \"%1\"" },
    };

    for (auto& c : cases)
    {
        const juce::Array<RegistryValue> expected{ { "", RegistryValueType::string, c.defaultValue } };
        EXPECT_EQ (TestHooks::getRegistryValues (RegistryHive::currentUser, c.keyPath), expected) << c.keyPath;
    }
}

TEST_F (WindowsRegistryTest, FileAssociationStopsAtTheFirstFailure)
{
    // The second write is made to fail. The extension key was written before it, and the command
    // key after it was never created, so the writes go in that order and stop at the failure.
    TestHooks::failSetRegistryValue (RegistryHive::currentUser, "Software\\Classes\\ptpreset", "");
    EXPECT_FALSE (registerFileAssociation (".ptpreset", "ptpreset", "Partiscope Preset File", "C:\\x.exe"));
    EXPECT_EQ (TestHooks::getRegistryValues (RegistryHive::currentUser, "Software\\Classes\\.ptpreset").size(), 1);
    EXPECT_FALSE (TestHooks::registryKeyExists (RegistryHive::currentUser, "Software\\Classes\\ptpreset\\shell\\open\\command"));
}
