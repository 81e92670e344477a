// The registry: one JSON table per hive under "registry/", keys compared without regard to
// letter case, values typed and kept in the order they were first written.

#include "WindowsPlatform.h"
#include "WindowsRegistryTable.h"
#include "internal/SandboxTables.h"

namespace WindowsPlatform
{

namespace
{
    juce::String faultEntry (RegistryHive hive, const juce::String& keyPath)
    {
        // Same format as keyEntry in the test hooks, so that entries written there are found here.
        return Internal::getHiveShortName (hive) + "\\" + Internal::normaliseKeyPath (keyPath);
    }

    bool parseHive (const juce::String& name, RegistryHive& hive)
    {
        // Accepts the long and short hive names in any letter case.
        if (name.equalsIgnoreCase ("HKEY_LOCAL_MACHINE") || name.equalsIgnoreCase ("HKLM"))
            hive = RegistryHive::localMachine;
        else if (name.equalsIgnoreCase ("HKEY_CURRENT_USER") || name.equalsIgnoreCase ("HKCU"))
            hive = RegistryHive::currentUser;
        else
            return false;

        return true;
    }
} // namespace

bool createRegistryKey (RegistryHive hive, const juce::String& keyPath)
{
    // faultListContains also answers true when faults.json cannot be read, so every key then
    // fails, with that reason as the last error.
    if (Internal::faultListContains ("createRegistryKey", faultEntry (hive, keyPath)))
        return false;

    // Succeeds when the key already exists. Missing parent keys are created as well.
    return RegistryTable::change (hive, [&keyPath] (RegistryTable& table)
                                  {
                                      table.createKey (keyPath);
                                      return juce::Result::ok(); })
        .wasOk();
}

bool openRegistryKey (RegistryHive hive, const juce::String& keyPath)
{
    if (Internal::faultListContains ("openRegistryKey", faultEntry (hive, keyPath)))
        return false;

    // A missing key has no reason beyond itself; a hive that cannot be read names its file.
    RegistryTable table (hive);
    // An empty message when the hive was read, so a plain missing key leaves no error text.
    Internal::setLastError (table.getStatus().getErrorMessage());
    return table.findKey (keyPath) != nullptr;
}

bool setRegistryString (RegistryHive hive, const juce::String& keyPath, const juce::String& valueName, const juce::String& text)
{
    if (Internal::faultListContains ("setRegistryValue", faultEntry (hive, keyPath) + "\\\\" + valueName))
        return false;

    return RegistryTable::change (hive, [&] (RegistryTable& table)
                                  {
                                      // Unlike putRegistryValue, this refuses to create the key.
                                      auto* key = table.findKey (keyPath);
                                      if (key == nullptr)
                                          return juce::Result::fail ("The key " + Internal::getHiveShortName (hive) + "\\" + keyPath + " does not exist");

                                      // Replaces an existing value of any type in its place, now
                                      // as REG_SZ.
                                      RegistryTable::setValue (*key, valueName, "REG_SZ", text);
                                      return juce::Result::ok(); })
        .wasOk();
}

bool deleteRegistryKey (RegistryHive hive, const juce::String& keyPath)
{
    return RegistryTable::change (hive, [&] (RegistryTable& table)
                                  {
                                      // A missing key or one with subkeys fails the change, so the
                                      // hive is not rewritten.
                                      if (!table.removeKey (keyPath))
                                          return juce::Result::fail ("The key " + Internal::getHiveShortName (hive) + "\\" + keyPath + " does not exist or has subkeys");

                                      return juce::Result::ok(); })
        .wasOk();
}

juce::String getRegistryValueAsText (const juce::String& fullPath)
{
    // Cleared first, so an unknown hive returns with no stale error text.
    Internal::setLastError ({});
    RegistryHive hive;
    if (!parseHive (fullPath.upToFirstOccurrenceOf ("\\", false, false), hive))
        return {};

    // For "HKCU\Software\App\Path", keyPath is "Software\App" and valueName is "Path". A trailing
    // backslash gives an empty value name.
    auto rest = fullPath.fromFirstOccurrenceOf ("\\", false, false);
    auto keyPath = rest.upToLastOccurrenceOf ("\\", false, false);
    auto valueName = rest.fromLastOccurrenceOf ("\\", false, false);

    // A hive that cannot be read is no answer: what it holds is unknown, not missing.
    RegistryTable table (hive);
    Internal::setLastError (table.getStatus().getErrorMessage());
    auto* key = table.findKey (keyPath);
    if (key == nullptr)
        return {};

    // A missing value is an undefined var, whose empty type falls through to the empty result.
    auto value = RegistryTable::findValue (*key, valueName);
    auto type = value["type"].toString();

    if (type == "REG_SZ")
        return value["data"].toString();

    // A DWORD reads as a signed 32-bit number, as JUCE's registry reader gives it.
    if (type == "REG_DWORD")
        return juce::String (static_cast<int> (static_cast<juce::uint32> (static_cast<juce::int64> (value["data"]))));

    // REG_BINARY values and missing values both read as empty text.
    return {};
}

bool registerFileAssociation (const juce::String& extension, const juce::String& symbolicName,
                              const juce::String& description, const juce::String& executablePath)
{
    const juce::String classes ("Software\\Classes\\");

    // The extension key names the symbolic name, the symbolic name's key holds the description,
    // and its open command runs the quoted executable with the quoted file.
    const struct
    {
        juce::String keyPath, text;
    } writes[] = {
        { classes + extension, symbolicName },
        { classes + symbolicName, description },
        { classes + symbolicName + "\\shell\\open\\command", "\"" + executablePath + "\" \"%1\"" },
    };

    // Stops at the first failure. Keys and values already written stay, and each call is a
    // separate change of the hive.
    for (auto& write : writes)
        if (!createRegistryKey (RegistryHive::currentUser, write.keyPath) || !setRegistryString (RegistryHive::currentUser, write.keyPath, {}, write.text))
            return false;

    return true;
}

} // namespace WindowsPlatform
