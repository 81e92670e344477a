#pragma once

// Internals of the Windows stand-in: the sandbox's table files (JSON, written beside and
// renamed), the locks that serialise their changes within this process and across processes,
// and the failure switches kept in "faults.json". Only the stand-in's own sources include this.

#include "WindowsPlatform.h"

#include <mutex>

namespace WindowsPlatform::Internal
{

/** Serialises every read-modify-write of a table file in this process. */
std::recursive_mutex& getTableLock();

/** An exclusive advisory lock (flock) on "<table file>.lock" beside a table file, held while it
    lives, so that a read-change-replace of the table by this process and one by another process
    (two installers at once) never interleave and neither loses the other's change, as the real
    registry guarantees. Taken with getTableLock held; a thread never holds two at once. Readers
    need none: a replace is a rename, so a reader sees the old table or the new one whole. */
class ScopedTableFileLock
{
public:
    explicit ScopedTableFileLock (const juce::File& tableFile);
    ~ScopedTableFileLock();

    /** False when the lock file could not be opened or locked: then the table must not change. */
    bool isHeld() const noexcept { return descriptor >= 0; }

private:
    int descriptor = -1;

    JUCE_DECLARE_NON_COPYABLE (ScopedTableFileLock)
};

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
