/*
    ValueTreeFile: keeps one property tree in one file. At construction it reads the file into
    the tree, or, when no file exists yet, hands the tree to its own "ValueTreeFile" thread,
    which stores it shortly after; afterwards it saves a copy of the tree on that thread once
    changes have paused for a second, and at the latest about five seconds after the first
    unsaved change. Destruction writes a copy already handed to the thread (within
    stopTimeoutMs) and drops what is not handed over yet: an owner that must keep the changes of its last second asks for them with
    saveChangesNotYetStored before it destroys the file object (the hub does when it quits; the
    installer does not, as a normal end deletes its state file and it must stay deleted).

    A save never overwrites the stored file in place: the new content is written beside it in
    a fresh copy of its own, synced to the disk and renamed over it (see SaveInProgressFile),
    so an interrupted or failed save leaves the previous file whole and saves running at the
    same time never write into each other's copy. At construction the copies that processes
    which no longer run left behind are removed, unless someone still holds them locked. Any
    save that fails (the first one of a new file, saveNow, a background save) is reported on
    standard error once and tried again every 500 ms, until it is stored or a newer copy
    replaces it; the tree in memory stays as it is meanwhile. A file object without a path
    keeps the tree in memory only: nothing is saved, reported or tried again.

    The file's folder is opened once, at construction (or at the first save that can make it),
    and the file, its copies and the damaged files kept aside are only ever made, read, renamed
    and removed in that open folder (see HeldFolder). A link in the folder's place at that
    moment is followed, as a user's own settings folder may be one, unless the owner refuses
    it (an elevated program whose folder others may change). When the folder's path no longer
    leads to the folder opened, the next save makes a folder that is gone again and holds it, or
    holds the real folder now at the path (the user reset the settings, a backup was restored,
    a volume was mounted on it); a link put in the folder's place is never written through:
    saves and the removal fail, are reported and tried again, and nothing outside the folder is
    touched. The owner hears of the folder now at the path (onFolderChanged), so that what it
    publishes beside the file follows it.

    A file at the name is judged by what it holds. A save replaces, and deleteFile removes, only
    a file that holds this object's own bytes, in whichever folder the path leads to now (see
    OwnContents): the newest bytes it wrote there (before it wrote any, those it read at
    start), or the bytes it last read or last wrote in that very folder (each folder it read or
    wrote in is remembered). A copy with the same bytes renamed over it (a sync tool, an editor
    that saves by rename) is still its own, and so is its file in a folder that the path leads
    back to (a volume mounted on the folder is gone again), and a copy of its folder that holds
    its newest bytes (the folder copied away and back, a folder above it moved to another disk
    with a link left in its place). A file that holds other bytes, renamed there or written into
    the file itself, or put in a folder now at the path (an older copy of the folder too), is
    another program's: it is kept as it
    is, never replaced or removed, standard error says so once, and from then on nothing is
    stored until the next start, which reads it; the tree stays as it is in memory meanwhile. A
    name that is free (the file removed, a folder now at the path that holds none) gets the tree
    stored in it. A save reads the file it replaces only when its size is that of the bytes this
    object owns there, and never more than one byte beyond. Between that check and the rename
    over the file are only a few system calls: what another program does at the name in that
    moment is replaced. A link at the file's own name is read through, as before any save; a
    save replaces the link itself, never what it leads to.

    Only a file that is not there (nor its folder, nor missing folders above it, below a folder
    that is there) starts from the tree as it is and stores it. A file that is there but cannot
    be read, or that cannot be reached at construction (its folder, or a folder above it, is
    there but cannot be used: no permission, a link to a volume not mounted yet), is reported
    by name, the tree stays as it is, and nothing is ever stored over that file: the object
    keeps the tree in memory only until the next start, even once the file could be read;
    saveNow and deleteFile then do nothing, and changes are not saved. The first save of a
    start that found no file only creates it: a file that someone else made there meanwhile
    (the volume was mounted) is another program's, and deleteFile leaves alone what is at the
    name until then.

    A file that was read but is not whole (cut short, damaged, empty, not a regular file) is never
    taken as a smaller tree: it is kept aside as "<file>.damaged-<date>-<time>", the problem is
    written to standard error, and the tree is stored in its place as it is. The copy kept now
    is never removed; of the earlier ones the newest few by when they were kept, as the UTC
    stamps in their names say, stay (see DamagedCopies), and only files named exactly as these
    copies are named are ever removed. A folder in place of the
    file is reported and left alone.

    Owned by the application base, built and destroyed on the message thread. The listener and
    timer callbacks run on the message thread; the file is written on the save thread.

    What a caller may rely on when the disk is slow or stops answering: the message thread
    never waits for a background save. The save thread takes its copy under `lock` and writes
    it without holding it, so the change hook, the timer tick and saveChangesNotYetStored only
    ever wait for a moment's bookkeeping, and saveChangesNotYetStored returns by its time-out
    (or at once after stopWaiting) whatever the disk does. The stored file stays whole
    meanwhile: it is the old file or the new one, never a mix (see SaveInProgressFile). What
    does wait for the disk, on the calling thread, is what writes or removes the file there:
    saveNow and deleteFile (each also waits for a background save
    under way, so that saves land in the order they were made and nothing brings a removed
    file back), and the destructor, which waits for a save under way at most stopTimeoutMs
    before JUCE kills the thread. An owner that must end sooner than that while a save is under
    way (isSaving) ends its process instead of destroying the object; the save's copy that is
    left behind is removed at the next start.
*/

#pragma once

#include "DamagedCopies.h"
#include "HeldFolder.h"
#include "OwnContents.h"
#include "SaveInProgressFile.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class ValueTreeFile : public juce::ValueTree::Listener,
                      public juce::Timer,
                      public juce::Thread
{
public:
    /** Replaces the tree's properties and children with those of the file, or hands the tree
        to the save thread when no file exists; starts the save thread. Never waits for the
        disk to store anything. Message thread.
        @param linkInPlaceOfFolder  whether a link at the file's folder's path at construction
                                    is followed (see above) */
    ValueTreeFile (juce::ValueTree treeToWatch,
                   juce::File fileToUse,
                   HeldFolder::Links linkInPlaceOfFolder = HeldFolder::Links::followed);

    /** Stops the save thread (waiting at most 5000 ms) once it has written a copy handed to
        it; changes not handed over yet are dropped (see saveChangesNotYetStored). */
    ~ValueTreeFile() override;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { changed(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { changed(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { changed(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { changed(); }
    void valueTreeParentChanged (juce::ValueTree&) override {}

    /** Fills the copy that the save thread writes; the destination keeps its own type. */
    virtual void prepareTransferTree (juce::ValueTree& source, juce::ValueTree& destination);

    /** Writes the tree in the binary form in place of the file. False when nothing was
        replaced; the previous file is then left as it was. */
    bool save (juce::ValueTree tree);

    /** Writes the element in the XML form in place of the file. A missing element replaces
        nothing. */
    bool save (juce::XmlElement* element);

    juce::ValueTree watched;
    juce::File file;
    std::atomic<bool> saveAsXml{ true };

    /** Writes the watched tree itself (its own root type) at once on the calling thread, past
        the debounce, and drops a background save that has not been written yet, so an older
        copy never lands after this one. False when it could not be stored now: the failure is
        then reported, and the save thread tries again every 500 ms, as for a background save,
        until the copy is stored, a newer one replaces it or deleteFile drops it. Message
        thread. */
    bool saveNow();

    /** Hands the changes not stored yet (still within the debounce, a copy the save thread has
        not written, a failed save waiting to be tried again) to the save thread at once and
        waits at most timeoutMs until they are stored; with none it does nothing. True when
        nothing is left unsaved; otherwise the changes left unsaved are reported, and the save
        thread goes on with them. After deleteFile only later changes count, so a deleted file
        is never brought back by earlier ones. Message thread. */
    bool saveChangesNotYetStored (int timeoutMs);

    /** Makes a saveChangesNotYetStored that waits now, and every later one, hand the changes
        over and return at once, as an owner that will wait no longer (a second quit signal)
        asks. Any thread. */
    void stopWaiting();

    /** Called on the message thread once a save has found the file's path leading to another
        folder than the one the file was last stored in (a volume mounted on it, the folder made
        again) and took that one over. Set and read on the message thread only. */
    std::function<void()> onFolderChanged;

    /** Whether the save thread is writing the file at this moment. Any thread. */
    bool isSaving() const noexcept { return saving; }

    /** Deletes the file (in its folder, never through a link) and drops a background save
        that has not been written yet, so no earlier change brings the file back. A file that
        could not be removed is reported. Later changes are saved again as usual. Only a file
        holding this object's own bytes is removed (see above): another program's file is kept.
        Message thread. */
    void deleteFile();

    /** The two ways the file can hold a tree. */
    enum class Form
    {
        binary,
        xml
    };

    /** The tree that loading a file with these contents gives: an invalid tree when they are
        empty, unreadable or damaged. Any thread. */
    static juce::ValueTree readContents (const juce::MemoryBlock& contents, Form form);

    /** What loading a file with these contents does to the watched tree, done to `tree`: its
        properties and children are replaced by the file's; an empty, unreadable or damaged
        file leaves it as it was. Any thread that owns `tree`. */
    static void loadContentsInto (juce::ValueTree& tree, const juce::MemoryBlock& contents, Form form);

    /** Writes the tree as a save writes it; false when there was nothing to write. Any thread. */
    static bool writeContents (const juce::ValueTree& tree, juce::OutputStream& out, Form form);

    static constexpr int stopTimeoutMs = 5000;

    /** How long the save thread waits before it tries a failed save again. */
    static constexpr int retryIntervalMs = 500;

    /** What follows the file's name in the names of save copies and of kept damaged files. */
    static constexpr const char* saveInProgressMarker = SaveInProgressFile::marker;
    static constexpr const char* damagedCopyMarker = DamagedCopies::marker;

    /** How many damaged files kept aside at earlier starts stay beside the one kept aside now;
        older ones are deleted. */
    static constexpr int maxDamagedCopies = DamagedCopies::maxEarlierCopies;

private:
    void run() override;
    void timerCallback() override;

    void changed();
    void load();

    void checkFileAtStart();
    void storeNothingUntilNextStart (const juce::String& problem);
    void handOverWholeTree();
    bool keepsTreeInMemoryOnly() const;
    void keepAnotherProgramsFile();
    void noteFolderStoredIn (const HeldFolder::OwnedDescriptor& open);
    void removeLeftoverSaveFiles() const;
    bool setAsideUnreadableFile (const juce::String& problem);
    void report (const juce::String& problem) const;

    juce::Result writeTree (const juce::ValueTree& tree);
    juce::Result writeElement (const juce::XmlElement* element);
    juce::Result writeTransferCopy (const juce::ValueTree& copy);
    bool saveWatchedOrKeepForRetry();
    void saveOrKeepForRetry();
    bool noteSaveResult (const juce::Result& result);
    juce::Result replaceFileWith (const std::function<bool (juce::OutputStream&)>& writeContent);

    juce::uint32 debounceMs = 1000;
    juce::uint32 maxDelayMs = 5000;
    juce::uint32 lastChangeMs = 0;
    juce::uint32 firstChangeMs = 0;
    bool enabled = false;

    void dropPendingSave();
    void handOverCopy();
    bool hasNothingUnsaved() const;

    const HeldFolder folder; // the file's folder, opened once; usable on any thread

    // Held while the file is written, renamed over or removed, so the background save, saveNow
    // and deleteFile never overlap and land in the order they were made. Taken before `lock`
    // where both are held; never taken by the change hook, the timer tick or
    // saveChangesNotYetStored, which therefore never wait for the disk.
    juce::CriticalSection writeLock;

    // Held only for the bookkeeping of the copies below, never while the disk is used.
    juce::CriticalSection lock;
    std::unique_ptr<juce::ValueTree> pending; // guarded by lock
    std::unique_ptr<juce::ValueTree> unsaved; // guarded by lock: the copy being written, or whose save failed and is tried again
    bool failureReported = false;             // guarded by lock: since the last save that went through
    juce::WaitableEvent saveEvent;
    juce::WaitableEvent saveTried; // signalled by the save thread after each try, and by stopWaiting
    std::atomic<bool> loading{ false };
    std::atomic<bool> storesNothing{ false };  // the file was not read at start: see above
    std::atomic<bool> saving{ false };         // the save thread is in a write
    std::atomic<bool> waitingStopped{ false }; // see stopWaiting

    // Held by a save from the look at what is at the name until it knows what it stored, and
    // by deleteFile: saves of this object running at the same time (save() on two threads)
    // would otherwise each take the other's new file for someone else's.
    juce::CriticalSection storeLock;
    OwnContents ownContents;                            // guarded by storeLock: the bytes this object last read and wrote at the name, per folder
    std::optional<HeldFolder::Identity> folderStoredIn; // guarded by storeLock: the folder the file was last looked at or stored in
    juce::WeakReference<ValueTreeFile> selfReference;   // made at construction, copied by the save thread

    JUCE_DECLARE_WEAK_REFERENCEABLE (ValueTreeFile)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueTreeFile)
};
