#pragma once

// Internals of the Windows stand-in: the sandbox's table files (JSON, read through one checked
// read and written beside and renamed through SaveInProgressFile's checked write, both in the
// table's folder held open), the locks that serialise their changes
// within this process and across processes, and the failure switches kept in "faults.json".
// Only the stand-in's own sources include this.
//
// Every table file, its lock and its save copies pass checkSandboxFile before they are opened,
// so a link someone else made under the sandbox root never leads them out of it.

#include "WindowsPlatform.h"

#include <functional>
#include <mutex>

namespace WindowsPlatform::Internal
{

/** Serialises every read-modify-write of a table file in this process. */
std::recursive_mutex& getTableLock();

/** How long a change waits for another process's lock on its table before it gives up. */
constexpr int tableLockWaitMs = 5000;

/** An exclusive advisory lock (flock) on "<table file>.lock" beside a table file, held while it
    lives, so that a read-change-replace of the table by this process and one by another process
    (two installers at once) never interleave and neither loses the other's change, as the real
    registry guarantees. Taken with getTableLock held; a thread never holds two at once. Readers
    need none: a replace is a rename, so a reader sees the old table or the new one whole.

    The lock file is created readable and writable by its owner only (0600), so a user without
    rights cannot open it to hold the lock; one that belongs to someone else, is not a plain file
    or is a link is refused. The lock is tried for tableLockWaitMs at most: a holder that never
    lets go ends the change with an error naming the lock file instead of stalling it. */
class ScopedTableFileLock
{
public:
    explicit ScopedTableFileLock (const juce::File& tableFile);
    ~ScopedTableFileLock();

    /** False when the lock file could not be opened or locked: then the table must not change. */
    bool isHeld() const noexcept { return descriptor >= 0; }

    /** Why the lock is not held, naming the lock file; ok while it is. */
    const juce::Result& getResult() const noexcept { return result; }

private:
    juce::Result take (const juce::File& lockFile);

    int descriptor = -1;
    juce::Result result = juce::Result::ok();

    JUCE_DECLARE_NON_COPYABLE (ScopedTableFileLock)
};

/** A file or folder directly under the sandbox root. */
juce::File getSandboxFile (const juce::String& relativePath);

/** Whether a file of the stand-in's own (a table, its lock or its save copies) may be read or
    written: it must lie below the sandbox root, and neither it nor any folder between the root
    and it may be a symbolic link. Fails with a message naming the file or the link. */
juce::Result checkSandboxFile (const juce::File& file);

/** The largest table file that is read; a larger one is refused, as is anything that is not a
    plain file (a pipe, a device, a link), so that nothing in the sandbox can make a reader wait
    for ever or fill its memory. */
constexpr size_t maxTableBytes = 16 * 1024 * 1024;

/** Reads a table to look at it. A missing file gives the fallback. A file that is refused as
    above, does not parse or is not of the fallback's kind (array or object) fails with a
    reason naming it: a reader never takes it for an empty table. `table` is then undefined. */
juce::Result readTable (const juce::File& file, const juce::var& fallback, juce::var& table);

/** Reads a table that is about to be changed and written back, as readTable does. A damaged
    one is also kept aside as "<file>.damaged-<YYYYmmdd>-<HHMMSS>" (see DamagedCopies: once for
    the same damaged contents, and only the newest few copies stay); an earlier copy that is
    not a plain file is left as it is and named. */
juce::Result readTableForChange (const juce::File& file, const juce::var& fallback, juce::var& table);

/** Writes the table through one checked write (every byte written to a fresh copy beside the
    file, then renamed over it); on any failure the old file stays as it was, byte for byte,
    and the result names the file. A table larger than maxTableBytes, which no read would take,
    is refused. Copies that a change killed half-way left beside it are removed first (see
    SaveInProgressFile::removeAbandonedCopies). */
juce::Result writeTable (const juce::File& file, const juce::var& table);

/** The one change of a table file: with getTableLock and the table's lock file held, reads it
    for a change (readTableForChange), lets `change` alter it, and writes it back (writeTable)
    when both succeeded. A table that cannot be read is never written over. The result, naming
    the file or saying why `change` refused, is also left for getLastErrorText. */
juce::Result changeTable (const juce::File& file, const juce::var& emptyTable, const std::function<juce::Result (juce::var& table)>& change);

/** Remembers why the calling thread's last stand-in call failed (see getLastErrorText). */
void setLastError (const juce::String& text);

/** Whether the named switch (a key of faults.json) is on. A switches file that cannot be read
    counts as on, with getLastErrorText naming it: the call it guards fails rather than pass as
    if no failure had been asked for. */
bool isFaultSet (const juce::String& name);

/** Whether the list switch of this name holds the entry (compared in lower case); then
    getLastErrorText is empty, as Windows gives no reason. A switches file that cannot be read
    counts as holding it, with getLastErrorText naming the file. */
bool faultListContains (const juce::String& listName, const juce::String& entry);

/** Turns a switch on or off, or adds an entry to a list switch (through changeTable). */
void setFault (const juce::String& name, bool on);
void addFaultListEntry (const juce::String& listName, const juce::String& entry);
void clearFaults();

/** "HKLM" or "HKCU". */
juce::String getHiveShortName (RegistryHive hive);

/** A key path with empty parts dropped, joined by "\". */
juce::String normaliseKeyPath (const juce::String& keyPath);

} // namespace WindowsPlatform::Internal
