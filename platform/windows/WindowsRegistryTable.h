#pragma once

// One hive's registry table ("registry/HKLM.json" or "registry/HKCU.json") loaded for one
// read or change. Callers hold the stand-in's table lock while a table lives; a table loaded
// for a change also holds the hive's lock file from before it is read until it is gone, so
// another process's change of the hive cannot fall between its read and its save. Used by the
// stand-in's registry functions and its test hooks only.

#include "WindowsPlatform.h"
#include "internal/SandboxTables.h"

#include <memory>

namespace WindowsPlatform
{

class RegistryTable
{
public:
    enum class Access
    {
        read,  // look only; save() refuses
        change // read, change and save() under the hive's lock file
    };

    RegistryTable (RegistryHive hive, Access access);

    /** False when the hive's file exists but cannot be parsed or lies behind a link, or, for a
        change, when the hive's lock could not be taken. */
    bool isReadable() const { return keys.isArray(); }

    /** For a change: why the table cannot be changed (see readTableForChange and
        ScopedTableFileLock), naming the file; ok when it can. */
    const juce::Result& getStatus() const noexcept { return status; }

    /** The key's record ({"path", "values"}), or null; letter case ignored. */
    juce::var* findKey (const juce::String& keyPath);

    /** Finds the key, creating it and every missing key above it. */
    juce::var& createKey (const juce::String& keyPath);

    /** Removes a key that has no subkeys; false when it is missing or has subkeys. */
    bool removeKey (const juce::String& keyPath);

    /** Writes the table back through one checked write (replacing the hive's file at once);
        fails, leaving the file as it was, when it cannot be written whole or the table was not
        loaded for a change or cannot be changed. */
    juce::Result save();

    /** The value record ({"name", "type", "data"}) of a key, or an undefined var. */
    static juce::var findValue (const juce::var& key, const juce::String& valueName);

    /** Replaces an existing value in its place or appends a new one. */
    static void setValue (juce::var& key, const juce::String& valueName, const juce::String& type, const juce::var& data);

private:
    juce::File file;
    std::unique_ptr<Internal::ScopedTableFileLock> fileLock;
    juce::var keys;
    juce::Result status = juce::Result::ok();
};

} // namespace WindowsPlatform
