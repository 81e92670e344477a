#pragma once

// One hive's registry table ("registry/HKLM.json" or "registry/HKCU.json") loaded for one
// look or one change. A look reads the hive under the stand-in's table lock; a change runs
// inside Internal::changeTable, so it also holds the hive's lock file from before the hive is
// read until it is written back, and another process's change of the hive cannot fall between
// the two. Used by the stand-in's registry functions and its test hooks only, on the calling
// thread.

#include "WindowsPlatform.h"
#include "internal/SandboxTables.h"

#include <functional>

namespace WindowsPlatform
{

class RegistryTable
{
public:
    /** Reads the hive to look at it; getStatus says why it could not be read. */
    explicit RegistryTable (RegistryHive hive);

    /** Reads the hive for a change, lets `change` alter it and writes it back when `change`
        succeeds (see Internal::changeTable); a hive that cannot be read is never written. The
        result names the file, or says why `change` refused. */
    static juce::Result change (RegistryHive hive, const std::function<juce::Result (RegistryTable&)>& change);

    /** Why the hive could not be read (damaged, too large, not a plain file, behind a link),
        naming its file; ok when it was. A hive that cannot be read has no keys. */
    const juce::Result& getStatus() const noexcept { return status; }

    /** The key's record ({"path", "values"}), or null; letter case ignored. */
    juce::var* findKey (const juce::String& keyPath);

    /** Finds the key, creating it and every missing key above it. */
    juce::var& createKey (const juce::String& keyPath);

    /** Removes a key that has no subkeys; false when it is missing or has subkeys. */
    bool removeKey (const juce::String& keyPath);

    /** The value record ({"name", "type", "data"}) of a key, or an undefined var. */
    static juce::var findValue (const juce::var& key, const juce::String& valueName);

    /** Replaces an existing value in its place or appends a new one. */
    static void setValue (juce::var& key, const juce::String& valueName, const juce::String& type, const juce::var& data);

    /** The hive's file. */
    static juce::File getFile (RegistryHive hive);

private:
    explicit RegistryTable (juce::var& keysToChange);

    juce::var ownKeys;
    juce::var& keys;
    juce::Result status = juce::Result::ok();

    JUCE_DECLARE_NON_COPYABLE (RegistryTable)
};

} // namespace WindowsPlatform
