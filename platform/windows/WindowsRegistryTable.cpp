/*
 * Reads and edits one registry hive's JSON table, an array of key records each holding a path and
 * an ordered array of values. The hive constructor reads a private copy for looking. change
 * instead wraps the var that Internal::changeTable reads, so edits made through the table land in
 * what changeTable writes back. Keys are found by case-insensitive comparison of normalised paths,
 * and values by case-insensitive name.
 */
#include "WindowsRegistryTable.h"

namespace WindowsPlatform
{

juce::File RegistryTable::getFile (RegistryHive hive)
{
    return Internal::getSandboxFile ("registry/" + Internal::getHiveShortName (hive) + ".json");
}

RegistryTable::RegistryTable (RegistryHive hive)
    : keys (ownKeys)
{
    // Reads under the in-process table lock only, without the hive's lock file. A failed read
    // leaves ownKeys undefined, so findKey finds nothing.
    std::lock_guard<std::recursive_mutex> guard (Internal::getTableLock());
    status = Internal::readTable (getFile (hive), juce::Array<juce::var>(), ownKeys);
}

// keys aliases the caller's var rather than ownKeys.
RegistryTable::RegistryTable (juce::var& keysToChange)
    : keys (keysToChange)
{
}

juce::Result RegistryTable::change (RegistryHive hive, const std::function<juce::Result (RegistryTable&)>& change)
{
    return Internal::changeTable (getFile (hive), juce::Array<juce::var>(), [&change] (juce::var& storedKeys)
                                  {
                                      RegistryTable table (storedKeys);
                                      return change (table); });
}

juce::var* RegistryTable::findKey (const juce::String& keyPath)
{
    // Normalising lets "\\Software\\\\App\\" match the stored "Software\App".
    auto wanted = Internal::normaliseKeyPath (keyPath);

    if (auto* entries = keys.getArray())
        for (auto& key : *entries)
            if (key["path"].toString().equalsIgnoreCase (wanted))
                return &key;

    return nullptr;
}

juce::var& RegistryTable::createKey (const juce::String& keyPath)
{
    // Walks the path's prefixes: "Software\Classes\.txt" checks "Software", then
    // "Software\Classes", then the full path, creating each one that is missing.
    auto parts = juce::StringArray::fromTokens (Internal::normaliseKeyPath (keyPath), "\\", "");
    juce::String path;
    juce::var* key = nullptr;

    for (auto& part : parts)
    {
        path = path.isEmpty() ? part : path + "\\" + part;
        key = findKey (path);

        if (key == nullptr)
        {
            auto* record = new juce::DynamicObject();
            record->setProperty ("path", path);
            record->setProperty ("values", juce::Array<juce::var>());
            keys.append (juce::var (record));
            // The pointer is taken again from the array after append, because appending may move
            // the stored records.
            key = &keys.getArray()->getReference (keys.size() - 1);
        }
    }

    jassert (key != nullptr);
    return *key;
}

bool RegistryTable::removeKey (const juce::String& keyPath)
{
    const auto wanted = Internal::normaliseKeyPath (keyPath);
    auto* entries = keys.getArray();
    int found = -1;

    // Scans every record. A path starting with wanted plus a backslash is a subkey, so "App" is
    // blocked by "App\X" but not by "Apple".
    for (int i = 0; entries != nullptr && i < entries->size(); ++i)
    {
        const auto path = (*entries)[i]["path"].toString();

        if (path.equalsIgnoreCase (wanted))
            found = i;
        else if (path.startsWithIgnoreCase (wanted + "\\"))
            return false;
    }

    if (found < 0)
        return false;

    entries->remove (found);
    return true;
}

juce::var RegistryTable::findValue (const juce::var& key, const juce::String& valueName)
{
    if (auto* values = key["values"].getArray())
        for (auto& value : *values)
            if (value["name"].toString().equalsIgnoreCase (valueName))
                return value;

    return {};
}

void RegistryTable::setValue (juce::var& key, const juce::String& valueName, const juce::String& type, const juce::var& data)
{
    auto* values = key["values"].getArray();
    if (values == nullptr)
    {
        key.getDynamicObject()->setProperty ("values", juce::Array<juce::var>());
        values = key["values"].getArray();
    }

    // A match is changed in place, so the value keeps its position and the order of first writes
    // holds.
    for (auto& value : *values)
    {
        if (value["name"].toString().equalsIgnoreCase (valueName))
        {
            value.getDynamicObject()->setProperty ("type", type);
            value.getDynamicObject()->setProperty ("data", data);
            return;
        }
    }

    // A new value is appended at the end.
    auto* record = new juce::DynamicObject();
    record->setProperty ("name", valueName);
    record->setProperty ("type", type);
    record->setProperty ("data", data);
    values->add (juce::var (record));
}

} // namespace WindowsPlatform
