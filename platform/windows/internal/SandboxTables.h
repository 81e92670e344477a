#pragma once

// Internals of the Windows stand-in: the sandbox's table files (JSON, written beside and
// renamed), the lock that serialises them, and the failure switches kept in "faults.json".
// Only the stand-in's own sources include this.

#include "WindowsPlatform.h"

#include <mutex>

namespace WindowsPlatform::Internal
{

/** Serialises every read-modify-write of a table file in this process. */
std::recursive_mutex& getTableLock();

/** A file or folder directly under the sandbox root. */
juce::File getSandboxFile (const juce::String& relativePath);

/** The parsed JSON of a table file; a missing file gives the fallback, an unreadable one an
    undefined var. */
juce::var readTable (const juce::File& file, const juce::var& fallback);

/** Writes the table beside the file and renames it into place; false on any failure. */
bool writeTable (const juce::File& file, const juce::var& table);

/** Whether the named switch (a key of faults.json) is on. */
bool isFaultSet (const juce::String& name);

/** Whether the list switch of this name holds the entry (compared in lower case). */
bool faultListContains (const juce::String& listName, const juce::String& entry);

/** Turns a switch on or off, or adds an entry to a list switch. */
void setFault (const juce::String& name, bool on);
void addFaultListEntry (const juce::String& listName, const juce::String& entry);
void clearFaults();

/** "HKLM" or "HKCU". */
juce::String getHiveShortName (RegistryHive hive);

/** A key path with empty parts dropped, joined by "\". */
juce::String normaliseKeyPath (const juce::String& keyPath);

} // namespace WindowsPlatform::Internal
