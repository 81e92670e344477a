#pragma once

// One hive's registry table ("registry/HKLM.json" or "registry/HKCU.json") loaded for one
// read or change. Callers hold the stand-in's table lock while a table lives. Used by the
// stand-in's registry functions and its test hooks only.

#include "WindowsPlatform.h"

namespace WindowsPlatform
{

class RegistryTable
{
public:
    explicit RegistryTable (RegistryHive hive);

    /** False when the hive's file exists but cannot be parsed. */
    bool isReadable() const { return keys.isArray(); }

    /** The key's record ({"path", "values"}), or null; letter case ignored. */
    juce::var* findKey (const juce::String& keyPath);

    /** Finds the key, creating it and every missing key above it. */
    juce::var& createKey (const juce::String& keyPath);

    /** Writes the table back; false when it cannot be written. */
    bool save();

    /** The value record ({"name", "type", "data"}) of a key, or an undefined var. */
    static juce::var findValue (const juce::var& key, const juce::String& valueName);

    /** Replaces an existing value in its place or appends a new one. */
    static void setValue (juce::var& key, const juce::String& valueName, const juce::String& type, const juce::var& data);

private:
    juce::File file;
    juce::var keys;
};

} // namespace WindowsPlatform
