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
        return Internal::getHiveShortName (hive) + "\\" + Internal::normaliseKeyPath (keyPath);
    }

    bool parseHive (const juce::String& name, RegistryHive& hive)
    {
        if (name.equalsIgnoreCase ("HKEY_LOCAL_MACHINE") || name.equalsIgnoreCase ("HKLM"))
            hive = RegistryHive::localMachine;
        else if (name.equalsIgnoreCase ("HKEY_CURRENT_USER") || name.equalsIgnoreCase ("HKCU"))
            hive = RegistryHive::currentUser;
        else
            return false;

        return true;
    }

    /** The call's outcome as the registry functions give it: false, with the reason kept for
        getLastErrorText, when it failed. */
    bool succeeded (const juce::Result& result)
    {
        Internal::setLastError (result.getErrorMessage());
        return result.wasOk();
    }

    /** A refusal by a failure switch, as Windows refuses without a reason the installer shows. */
    bool refusedBySwitch()
    {
        Internal::setLastError ({});
        return false;
    }
} // namespace

bool createRegistryKey (RegistryHive hive, const juce::String& keyPath)
{
    if (Internal::faultListContains ("createRegistryKey", faultEntry (hive, keyPath)))
        return refusedBySwitch();

    std::lock_guard<std::recursive_mutex> guard (Internal::getTableLock());
    RegistryTable table (hive, RegistryTable::Access::change);

    if (table.getStatus().failed())
        return succeeded (table.getStatus());

    table.createKey (keyPath);
    return succeeded (table.save());
}

bool openRegistryKey (RegistryHive hive, const juce::String& keyPath)
{
    if (Internal::faultListContains ("openRegistryKey", faultEntry (hive, keyPath)))
        return refusedBySwitch();

    // A look-up only: a missing key has no reason beyond itself.
    Internal::setLastError ({});
    std::lock_guard<std::recursive_mutex> guard (Internal::getTableLock());
    return RegistryTable (hive, RegistryTable::Access::read).findKey (keyPath) != nullptr;
}

bool setRegistryString (RegistryHive hive, const juce::String& keyPath, const juce::String& valueName, const juce::String& text)
{
    if (Internal::faultListContains ("setRegistryValue", faultEntry (hive, keyPath) + "\\\\" + valueName))
        return refusedBySwitch();

    std::lock_guard<std::recursive_mutex> guard (Internal::getTableLock());
    RegistryTable table (hive, RegistryTable::Access::change);

    if (table.getStatus().failed())
        return succeeded (table.getStatus());

    auto* key = table.findKey (keyPath);
    if (key == nullptr)
        return succeeded (juce::Result::fail ("The key " + Internal::getHiveShortName (hive) + "\\" + keyPath + " does not exist"));

    RegistryTable::setValue (*key, valueName, "REG_SZ", text);
    return succeeded (table.save());
}

bool deleteRegistryKey (RegistryHive hive, const juce::String& keyPath)
{
    std::lock_guard<std::recursive_mutex> guard (Internal::getTableLock());
    RegistryTable table (hive, RegistryTable::Access::change);

    if (table.getStatus().failed())
        return succeeded (table.getStatus());

    if (!table.removeKey (keyPath))
        return succeeded (juce::Result::fail ("The key " + Internal::getHiveShortName (hive) + "\\" + keyPath + " does not exist or has subkeys"));

    return succeeded (table.save());
}

juce::String getRegistryValueAsText (const juce::String& fullPath)
{
    RegistryHive hive;
    if (!parseHive (fullPath.upToFirstOccurrenceOf ("\\", false, false), hive))
        return {};

    auto rest = fullPath.fromFirstOccurrenceOf ("\\", false, false);
    auto keyPath = rest.upToLastOccurrenceOf ("\\", false, false);
    auto valueName = rest.fromLastOccurrenceOf ("\\", false, false);

    std::lock_guard<std::recursive_mutex> guard (Internal::getTableLock());
    RegistryTable table (hive, RegistryTable::Access::read);
    auto* key = table.findKey (keyPath);
    if (key == nullptr)
        return {};

    auto value = RegistryTable::findValue (*key, valueName);
    auto type = value["type"].toString();

    if (type == "REG_SZ")
        return value["data"].toString();

    // A DWORD reads as a signed 32-bit number, as JUCE's registry reader gives it.
    if (type == "REG_DWORD")
        return juce::String (static_cast<int> (static_cast<juce::uint32> (static_cast<juce::int64> (value["data"]))));

    return {};
}

bool registerFileAssociation (const juce::String& extension, const juce::String& symbolicName,
                              const juce::String& description, const juce::String& executablePath)
{
    const juce::String classes ("Software\\Classes\\");

    const struct
    {
        juce::String keyPath, text;
    } writes[] = {
        { classes + extension, symbolicName },
        { classes + symbolicName, description },
        { classes + symbolicName + "\\shell\\open\\command", "\"" + executablePath + "\" \"%1\"" },
    };

    for (auto& write : writes)
        if (!createRegistryKey (RegistryHive::currentUser, write.keyPath) || !setRegistryString (RegistryHive::currentUser, write.keyPath, {}, write.text))
            return false;

    return true;
}

} // namespace WindowsPlatform
