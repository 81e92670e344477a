/*
    OwnContents: what one owner last read and last wrote at one name, kept for each folder in
    which it did so (told apart by the folder's identity), and the newest of all: the bytes it
    wrote last, or, before it wrote any, the bytes it read. Contents that it finds at that name
    again are its own, whoever put them there: a sync tool or an editor that renamed a copy with
    the same bytes over the file, the folder itself back at the path once a volume mounted on it
    is gone, or a folder it never used that holds the newest bytes (the user copied the folder
    away and back, or moved a folder above it to another disk and left a link in its place).
    Anything else at the name is someone else's: other bytes, also those of an older copy of
    the folder. Whole contents are kept, so that equality is exact; a settings file is small,
    and the newest bytes are shared with the folder they were noted in, not copied.

    At most maxFolders folders are kept; a new one drops the folder used longest ago, whose file
    then counts as someone else's (kept rather than stored over) unless it holds the newest
    bytes. Reaching that takes as many folders at the path, each stored in, as volumes mounted
    or folders made again.

    Not safe for use on two threads at once: its owner guards it.
*/

#pragma once

#include "HeldFolder.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

class OwnContents
{
public:
    static constexpr size_t maxFolders = 64;

    /** The owner read these contents at the name in that folder. */
    void noteRead (const HeldFolder::Identity& folder, const juce::MemoryBlock& contents);

    /** The owner wrote these contents at the name in that folder. */
    void noteWritten (const HeldFolder::Identity& folder, const void* data, size_t numBytes);

    /** Whether contents of that many bytes may be the owner's own in that folder: only then is
        a file at the name worth reading. */
    bool mayBeOwn (const HeldFolder::Identity& folder, juce::uint64 numBytes) const;

    /** Whether these are the owner's newest contents (see above), or those it last read or
        last wrote in that folder. */
    bool isOwn (const HeldFolder::Identity& folder, const void* data, size_t numBytes) const;

private:
    using Contents = std::shared_ptr<const juce::MemoryBlock>;

    struct Folder
    {
        HeldFolder::Identity identity;
        Contents lastRead, lastWritten;
    };

    const Folder* find (const HeldFolder::Identity& folder) const;
    Folder& use (const HeldFolder::Identity& folder);

    std::vector<Folder> folders; // the one used last at the back
    Contents newest;             // the bytes written last, or read before any was written, in whichever folder
    bool wroteAny = false;
};
