/*
    SaveInProgressFile: the one checked way to replace a file: every byte is written to a copy
    beside it, under a name of its own ("<file>.saving-<process id>-<count>"), the copy is
    synced to the disk and only then renamed over the file, so that the file is either the old
    one, whole, or the new one, whole. When any step fails the copy is removed, the old file is
    kept as it was, and the result says what went wrong. Also the rule for removing such copies
    that a save cut off by the end of its process left behind.

    Everything is done relative to the open folder (see HeldFolder), never through a link: a
    link in place of the folder, or at the name of a copy, is never followed. The copy is
    always created new: a name at which anything already exists (a file, a link, a leftover of
    an earlier process with the same id) is passed over for the next one, so a save never
    writes into someone else's file. Its writer holds an advisory lock (flock) on it from
    creation until it has been renamed over the file or removed; the system drops that lock
    when the writer's process ends, whatever PID namespace it runs in. A copy is therefore
    removed as a leftover only by someone who can take its lock.

    Only static functions; each call stands alone and may run on any thread.
*/

#pragma once

#include "HeldFolder.h"
#include "OwnContents.h"

#include <juce_core/juce_core.h>

class SaveInProgressFile
{
public:
    /** What follows the file's name in the names of the copies. */
    static constexpr const char* marker = ".saving-";

    /** Whether a replacement waits until its bytes are on the disk before it is renamed over
        the file. Without the wait the file is still whole whenever it is read, but a power cut
        soon after may leave the old file, or an empty one: only for a file that its readers
        already meet stale or missing after a crash (a hint such as a port file), and which
        must never make its writer wait for a slow disk. */
    enum class Sync
    {
        toDisk,
        none
    };

    /** What a save does with an entry at the name by the time its copy is renamed. */
    enum class Existing
    {
        replaced,
        kept // the save only creates the entry: one made meanwhile by anyone else fails it
    };

    /** Writes `numBytes` bytes to a fresh copy beside the entry `name` of `folder`, syncs it to
        the disk (unless `sync` says not to) and renames it over that entry (or, when `existing`
        says so, to that name only while nothing is there). Ok only when all of that was done;
        otherwise the copy is removed and the entry is left as it was. */
    static juce::Result replace (const HeldFolder& folder,
                                 const juce::String& name,
                                 const void* data,
                                 size_t numBytes,
                                 Sync sync = Sync::toDisk,
                                 Existing existing = Existing::replaced);

    /** The same for `target`, whose folder is opened (not created) for this one save: a link
        in place of the folder is followed only when `linkInPlaceOfFolder` says so, and the
        save otherwise fails. */
    static juce::Result replace (const juce::File& target,
                                 const void* data,
                                 size_t numBytes,
                                 HeldFolder::Links linkInPlaceOfFolder = HeldFolder::Links::notFollowed,
                                 Sync sync = Sync::toDisk);

    /** What a save or removal of an owner's file found at the name. */
    enum class Found
    {
        nothing, // the name was free
        own,     // the owner's own contents (see OwnContents)
        others,  // anything else: someone else's, left as it was
        unknown  // it could not be looked at or read now; left as it was
    };

    /** As the first replace, synced to the disk, for an owner that keeps what it last read and
        wrote at the name (`own`): the entry at the name is replaced only while it holds its
        own contents in the folder held now (the newest it read or wrote, in any folder, or
        what it last read or wrote in that one), and made only while nothing is there. Anything else
        there (other contents, renamed there or written into the file itself, a link that leads
        nowhere or to no regular file) is someone else's: the save fails and leaves it as it
        was. A link at the name is judged by what it leads to, and replaced itself. The entry
        is read only when its size is that of the owner's contents, and then at most one byte
        more than that. When the save is stored, `own` holds the contents written. `found`
        says what was at the name. */
    static juce::Result replaceOwn (const HeldFolder& folder,
                                    const juce::String& name,
                                    const void* data,
                                    size_t numBytes,
                                    OwnContents& own,
                                    Found& found);

    /** Removes the entry at the name only while it holds the owner's own contents, judged as
        replaceOwn judges them; `found` says what was there. A name that is free, or a folder
        that is not there, is no error; a folder that comes to the path while the removal looks
        (copied back) is judged the same way. */
    static juce::Result removeOwn (const HeldFolder& folder, const juce::String& name, const OwnContents& own, Found& found);

    /** The id of the process that named the entry `candidate` as a copy of the entry `target`
        of the same folder, or 0 when its name is not exactly of that form. */
    static int getWriterProcessId (const juce::String& candidate, const juce::String& target);

    /** Removes the entry `leftover` of `folder` when it is a regular file that nobody holds
        locked; false when it was left alone. */
    static bool removeIfAbandoned (const HeldFolder& folder, const juce::String& leftover);

    /** Removes the copies of the entry `name` of `folder`, and of its damaged copies kept aside
        (see DamagedCopies), that a save cut off by the end of its process left behind (nobody
        else would ever remove them): those named exactly as copies are named, by a process that
        no longer runs, and that nobody holds locked. */
    static void removeAbandonedCopies (const HeldFolder& folder, const juce::String& name);

private:
    SaveInProgressFile() = delete;
};
