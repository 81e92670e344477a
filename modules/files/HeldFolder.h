/*
    HeldFolder: the folder of a file that must never be written, renamed or removed through a
    link. The folder is opened without following a link in its place, and the entries in it are
    then made, read, renamed and removed relative to that open folder, never by their paths: a
    link (or another folder) that someone later puts at the folder's path is never followed, so
    nothing outside the folder held is ever touched. Each use first checks that the path still
    leads to the folder held, and this object alone decides what happens when it does not:

    - nothing at the path (the folder was removed or moved away): the folder is made again,
      when the use may create it, and held anew;
    - a real folder at the path (made again, restored from a backup): it is held anew;
    - a link, or anything else, at the path: the use is refused with a reason, and nothing is
      done through the path until a folder is there again.

    Links further up the path are followed when the folder is first opened; an owner for whom
    they matter checks them at start. A link in the folder's own place is refused, unless the
    owner asks for it to be followed when the folder is first opened: the folder it leads to
    then is the one held (and the link must still lead there later). An owner that refuses the
    link (an elevated program whose folder others may change) takes the folder above it at its
    first use, whether the folder itself can be held then or not, and holds a folder later (the
    first time, or anew) only inside that one, so that nothing it checked at start can be
    swapped later; an owner that follows it makes missing folders above it again, as at start.
    Reading and looking at an entry may follow a link at its name when the owner asks for it;
    writing, renaming and removing never do.

    Owned by the one object that keeps its files in the folder (the settings file, or a table of
    the Windows stand-in for one change). The folder is opened at the first use that succeeds;
    its functions may run on any thread, also at the same time. A folder handed out by use()
    stays open while the caller keeps it, also once another folder is held. POSIX systems only.
*/

#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/stat.h>

class HeldFolder
{
public:
    /** Whether a link is followed where a function takes this. */
    enum class Links
    {
        notFollowed,
        followed
    };

    /** Opens nothing yet: `folder` is opened at the first use. A folder without a path is
        never opened, and every use fails.
        @param linkInItsPlace  whether a link found at the folder's path when it is first
                               opened is followed (a later change of that link is refused all
                               the same) */
    explicit HeldFolder (const juce::File& folder, Links linkInItsPlace = Links::notFollowed);

    /** Lets go of the folder held; it closes once no use of it is left. */
    ~HeldFolder();

    /** Closes a descriptor of an entry when it goes; a lock taken on it goes with it. */
    struct OwnedDescriptor
    {
        explicit OwnedDescriptor (int fdToOwn)
            : fd (fdToOwn) {}
        ~OwnedDescriptor();

        const int fd;
        JUCE_DECLARE_NON_COPYABLE (OwnedDescriptor)
    };

    /** A folder held open; it stays open while a copy of this lives. */
    using Open = std::shared_ptr<const OwnedDescriptor>;

    /** Which file an entry is, whatever its name: the same device and inode are the same file. */
    struct Identity
    {
        dev_t device = 0;
        ino_t inode = 0;

        static Identity of (const struct stat& info) noexcept { return { info.st_dev, info.st_ino }; }
        bool operator== (const Identity& other) const noexcept { return device == other.device && inode == other.inode; }
        bool operator!= (const Identity& other) const noexcept { return !operator== (other); }
    };

    /** The folder held, open for any entry in it; nullptr, with `result` saying why, when
        nothing may be done in the folder now. Opens the folder the first time (creating it,
        and missing folders above it, when `createIfMissing` is set), and again as described
        above when its path no longer leads to it. */
    Open use (juce::Result& result, bool createIfMissing) const;

    /** Ok while the folder's path still leads to the folder `open`, or why not. */
    juce::Result checkStillInPlace (const OwnedDescriptor& open) const;

    /** The folder's path. */
    const juce::File& getPath() const noexcept { return path; }

    /** The names of the entries of the folder held that start with `prefix`, folders left out;
        empty when nothing may be done in it now. */
    juce::StringArray findEntries (const juce::String& prefix) const;

    /** Whether nothing is at the folder's path now, below a folder that is there: the path
        ends in entries that are missing, not in one that cannot be reached (see getInfo). */
    bool isMissing() const;

    /** The entry's information (of the entry itself, or of what a link at its name leads to);
        false when there is no such entry or the folder may not be used now. */
    bool getInfo (const juce::String& name, struct stat& info, Links linkAtName = Links::notFollowed) const;

    /** As getInfo, telling an entry that is not there (false, `why` ok) from one that may well
        be there but cannot be looked at now (false, `why` says why): the folder is there but
        cannot be used (no permission, no descriptor left, something else in its place), a
        folder above it leads nowhere now (a link to a volume not mounted yet) or cannot be
        looked at, or the entry itself cannot be looked at (a link followed that leads nowhere
        now). An entry is not there only where its path ends in entries that are missing below
        a folder that is there. */
    bool getInfo (const juce::String& name, struct stat& info, Links linkAtName, juce::Result& why) const;

    /** Reads the whole entry, which must be a regular file (not a pipe or a device; nor a
        link, unless `linkAtName` says it is followed) of at most `maxBytes` bytes; the result
        says why not. It never waits for a writer. */
    juce::Result read (const juce::String& name,
                       juce::MemoryBlock& contents,
                       Links linkAtName = Links::notFollowed,
                       size_t maxBytes = std::numeric_limits<size_t>::max()) const;

    /** The same in the folder `open` that use() handed out. */
    static juce::Result read (const OwnedDescriptor& open,
                              const juce::String& name,
                              juce::MemoryBlock& contents,
                              Links linkAtName = Links::notFollowed,
                              size_t maxBytes = std::numeric_limits<size_t>::max());

    /** Reads the open file `fd` from where it stands to its end into `contents`, but never
        more than `maxBytes` + 1 bytes: a file that holds more (one may grow while it is read)
        leaves `contents` holding that one byte beyond the bound, and nothing past it is read.
        Fails only when the system cannot read it. It never waits for a writer on a descriptor
        opened not to block. */
    static juce::Result readAll (int fd, juce::MemoryBlock& contents, size_t maxBytes);

    /** Which folder `open`, as use() handed it out, is; none when it cannot be looked at. */
    static std::optional<Identity> identify (const OwnedDescriptor& open);

    /** Renames the entry `from` to `to`, a name at which nothing exists yet. */
    juce::Result renameToNewName (const juce::String& from, const juce::String& to) const;

    /** The same in the folder `open` that use() handed out: an entry that is at `to` by the
        time of the rename (made meanwhile by someone else) is never replaced. */
    static juce::Result renameToNewName (const OwnedDescriptor& open, const juce::String& from, const juce::String& to);

    /** Removes the entry, a link itself and not what it leads to; a missing entry is no error. */
    juce::Result remove (const juce::String& name) const;

    /** A failure that says what could not be done, in the system's words for `error` (errno). */
    static juce::Result failure (const juce::String& what, int error);

private:
    Open open (juce::Result& result, bool createIfMissing) const;
    bool mayBeHeldAnew (bool createIfMissing) const;
    juce::Result noLongerTheFolder (const juce::String& why) const;

    const juce::File path;
    const Links linkInPlace;

    mutable std::mutex mutex; // guards the members below
    mutable Open held;
    mutable bool started = false; // whether the folder was ever to be opened
    mutable Open aboveAtStart;    // the folder above, for an owner that refuses links

    JUCE_DECLARE_NON_COPYABLE (HeldFolder)
};
