/*
    HeldFolder: the folder of a file that must never be written, renamed or removed through a
    link. The folder is opened once, without following a link in its place, and the entries in
    it are then made, read, renamed and removed relative to that open folder, never by their
    paths: a link (or another folder) that someone later puts at the folder's path is never
    followed, so nothing outside the folder first opened is ever touched. Each use also checks
    that the path still leads to the folder held, so that such a swap is refused and can be
    reported rather than passed over in silence.

    Links further up the path are followed when the folder is opened; an owner for whom they
    matter checks them at start. A link in the folder's own place is refused, unless the owner
    asks for it to be followed when the folder is first opened: the folder it leads to then is
    the one held. Reading and looking at an entry may follow a link at its name when the owner
    asks for it; writing, renaming and removing never do.

    Owned by the one object that keeps its files in the folder (the settings file). The folder
    is opened at the first use that succeeds and then held until the object goes; its functions
    may run on any thread, also at the same time. POSIX systems only.
*/

#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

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

    /** Closes the folder. */
    ~HeldFolder();

    /** The descriptor of the open folder, which may be used for any entry in it until this
        object goes; -1, with `result` saying why, when nothing may be done in the folder now.
        Opens the folder the first time (creating it, and missing folders above it, when
        `createIfMissing` is set), then checks that its path still leads to it. */
    int use (juce::Result& result, bool createIfMissing) const;

    /** Ok while the folder's path still leads to the folder held, or why not. */
    juce::Result checkStillInPlace() const;

    /** The folder's path. */
    const juce::File& getPath() const noexcept { return path; }

    /** The names of the entries of the folder held that start with `prefix`, folders left out;
        empty when nothing may be done in it now. */
    juce::StringArray findEntries (const juce::String& prefix) const;

    /** The entry's information (of the entry itself, or of what a link at its name leads to);
        false when there is no such entry or the folder may not be used now. */
    bool getInfo (const juce::String& name, struct stat& info, Links linkAtName = Links::notFollowed) const;

    /** Reads the whole entry, which must be a regular file (not a pipe; nor a link, unless
        `linkAtName` says it is followed); the result says why not. */
    juce::Result read (const juce::String& name, juce::MemoryBlock& contents, Links linkAtName = Links::notFollowed) const;

    /** Renames the entry `from` to `to`, a name at which nothing exists yet. */
    juce::Result renameToNewName (const juce::String& from, const juce::String& to) const;

    /** Removes the entry, a link itself and not what it leads to; a missing entry is no error. */
    juce::Result remove (const juce::String& name) const;

    /** Closes a descriptor of an entry when it goes; a lock taken on it goes with it. */
    struct OwnedDescriptor
    {
        explicit OwnedDescriptor (int fdToOwn)
            : fd (fdToOwn) {}
        ~OwnedDescriptor();

        const int fd;
        JUCE_DECLARE_NON_COPYABLE (OwnedDescriptor)
    };

    /** A failure that says what could not be done, in the system's words for `error` (errno). */
    static juce::Result failure (const juce::String& what, int error);

private:
    int open (juce::Result& result, bool createIfMissing) const;

    const juce::File path;
    const Links linkInPlace;
    mutable std::atomic<int> descriptor{ -1 };

    JUCE_DECLARE_NON_COPYABLE (HeldFolder)
};
