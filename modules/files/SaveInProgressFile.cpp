#include "SaveInProgressFile.h"

#include "DamagedCopies.h"
#include "SaveInProgressFileTestHooks.h"
#include "TestHookSlot.h"

#include <atomic>
#include <cerrno>

#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Names are only ever passed over when something is already there, which takes a few tries
// at most; this many means the folder is full of names that are not ours.
constexpr int maxNamesToTry = 100;

juce::String nextCopyName (const juce::String& target)
{
    // A manual save, the save thread and other processes may save the same file at once: each
    // writes a copy of its own, and only the atomic rename decides which one is stored.
    static std::atomic<juce::uint32> counter{ 0 };
    return target + SaveInProgressFile::marker + juce::String ((juce::int64) getpid()) + "-" + juce::String (++counter);
}

bool isDecimalNumber (const juce::String& text, int maxDigits)
{
    return text.isNotEmpty() && text.length() <= maxDigits && text.containsOnly ("0123456789");
}

/** True while the entry `name` of the open folder `folder` is still the file open at `fd`. */
bool namesOpenFile (int folder, const juce::String& name, int fd)
{
    struct stat opened, named;
    return fstat (fd, &opened) == 0 && fstatat (folder, name.toRawUTF8(), &named, AT_SYMLINK_NOFOLLOW) == 0 && HeldFolder::Identity::of (opened) == HeldFolder::Identity::of (named);
}

bool lock (int fd, int operation)
{
    int result;

    while ((result = flock (fd, operation)) != 0 && errno == EINTR)
    {
    }

    return result == 0;
}

/** Creates a fresh copy in the open folder and locks it: its descriptor, or -1 with `result`
    saying why. */
int createLockedCopy (int folder, const juce::String& target, juce::String& copy, juce::Result& result)
{
    for (int attempt = 0; attempt < maxNamesToTry; ++attempt)
    {
        copy = nextCopyName (target);
        const int fd = ::openat (folder, copy.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);

        if (fd < 0 && errno == EEXIST)
            continue;

        if (fd < 0)
        {
            result = HeldFolder::failure ("could not create " + copy, errno);
            return -1;
        }

        // Someone cleaning up may have locked and removed the new copy before this lock was
        // taken; its name then leads nowhere, and the next name is tried.
        if (lock (fd, LOCK_EX) && namesOpenFile (folder, copy, fd))
            return fd;

        ::close (fd);
    }

    result = juce::Result::fail ("found no free name for a copy beside it");
    return -1;
}

/** Writes every byte, going on after the system took only part of them; 0, or the error. */
int writeAll (int fd, const void* data, size_t numBytes)
{
    auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        const auto written = ::write (fd, bytes, numBytes);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return written < 0 ? errno : EIO;

        bytes += written;
        numBytes -= (size_t) written;
    }

    return 0;
}

/** Waits until the system has the file's contents on the disk; 0, or the error. A file renamed
    over the old one before that could be empty or cut short after a power cut. */
int syncToDisk (int fd)
{
    while (fsync (fd) != 0)
        if (errno != EINTR)
            return errno;

    return 0;
}

using Found = SaveInProgressFile::Found;

// The function a test put between a removal finding no folder and its next look, if any.
TestHookSlot<SaveInProgressFileTestHooks::WhenNoFolder> whenNoFolder;

// True of whatever a judge finds to be someone else's: an older copy of the owner's own bytes
// too, once it stored newer ones.
const char* const notOwnersContents = "does not hold what its owner last stored there, or read there before it stored anything";

/** Judges a regular file at the name (or one a link there leads to) by its contents; `why`
    says what kept it from being read. */
Found judgeContents (int folderFd, const juce::String& name, const HeldFolder::Identity& folder, const OwnContents& own, juce::Result& why)
{
    struct stat info;

    if (fstatat (folderFd, name.toRawUTF8(), &info, 0) != 0)
    {
        // A link at the name that leads nowhere was put there by someone else.
        if (errno == ENOENT || errno == ELOOP)
            return Found::others;

        why = HeldFolder::failure ("could not be looked at", errno);
        return Found::unknown;
    }

    // Only a file of a size that the owner's contents have is worth reading at all.
    if (!S_ISREG (info.st_mode) || !own.mayBeOwn (folder, (juce::uint64) info.st_size))
        return Found::others;

    // Not blocking: a pipe put in its place meanwhile must not make the save wait for ever.
    const HeldFolder::OwnedDescriptor file (::openat (folderFd, name.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));

    if (file.fd < 0)
    {
        why = HeldFolder::failure ("could not be opened", errno);
        return Found::unknown;
    }

    struct stat opened;

    if (fstat (file.fd, &opened) != 0 || !S_ISREG (opened.st_mode))
        return Found::others;

    // At most one byte more than it held when it was looked at: a file that grew meanwhile
    // shows it, and is not the owner's.
    juce::MemoryBlock contents;

    if (const auto read = HeldFolder::readAll (file.fd, contents, (size_t) info.st_size); read.failed())
    {
        why = read;
        return Found::unknown;
    }

    return own.isOwn (folder, contents.getData(), contents.getSize()) ? Found::own : Found::others;
}

/** What is at the name in the open folder, for the owner of `own`; `why` says what kept it
    from being judged. */
Found judge (const HeldFolder::OwnedDescriptor& open, const juce::String& name, const OwnContents& own, juce::Result& why)
{
    struct stat entry;

    if (fstatat (open.fd, name.toRawUTF8(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
    {
        if (errno == ENOENT)
            return Found::nothing;

        why = HeldFolder::failure ("could not be looked at", errno);
        return Found::unknown;
    }

    // A folder holds no settings, nor could a rename replace it: the save fails as any other
    // that cannot be done, and is tried again.
    if (S_ISDIR (entry.st_mode))
    {
        why = juce::Result::fail ("is a folder");
        return Found::unknown;
    }

    const auto folder = HeldFolder::identify (open);

    if (!folder.has_value())
    {
        why = HeldFolder::failure ("its folder could not be looked at", errno);
        return Found::unknown;
    }

    return judgeContents (open.fd, name, *folder, own, why);
}

/** Renames the copy to the name only while the entry there holds the owner's own contents,
    or while nothing is there; `own` then holds the contents written. The check and the rename
    are a few system calls apart: what another program does at the name in between (a rename,
    a write into the file) is replaced, as nothing can rename only over a file's contents. */
juce::Result renameOverOwn (const HeldFolder::OwnedDescriptor& open, const juce::String& copy, const juce::String& target, const void* data, size_t numBytes, OwnContents& own, Found& found)
{
    auto result = juce::Result::ok();
    found = judge (open, target, own, result);

    if (found == Found::nothing)
    {
        result = HeldFolder::renameToNewName (open, copy, target);
        struct stat madeMeanwhile;

        if (result.failed() && fstatat (open.fd, target.toRawUTF8(), &madeMeanwhile, AT_SYMLINK_NOFOLLOW) == 0)
            found = Found::others;
    }
    else if (found == Found::own && ::renameat (open.fd, copy.toRawUTF8(), open.fd, target.toRawUTF8()) != 0)
    {
        result = HeldFolder::failure ("could not rename " + copy + " over it", errno);
    }
    else if (found == Found::others)
    {
        result = juce::Result::fail (notOwnersContents);
    }

    if (const auto folder = HeldFolder::identify (open); result.wasOk() && folder.has_value())
        own.noteWritten (*folder, data, numBytes);

    return result;
}

/** What the owner's save brings along: what it owns at the name, and where it says what it
    found there. */
struct OwnerOfName
{
    OwnContents& own;
    Found& found;
};

/** The steps between creating the copy and renaming it; the copy stays when they fail. With
    an `owner`, only its own contents at the name may be replaced. */
juce::Result writeSyncAndRename (const HeldFolder& folder, const HeldFolder::OwnedDescriptor& open, const juce::String& target, const juce::String& copy, int copyFd, const void* data, size_t numBytes, SaveInProgressFile::Sync sync, SaveInProgressFile::Existing existing, OwnerOfName* owner)
{
    if (const auto error = writeAll (copyFd, data, numBytes); error != 0)
        return HeldFolder::failure ("could not write " + copy, error);

    if (const auto error = sync == SaveInProgressFile::Sync::toDisk ? syncToDisk (copyFd) : 0; error != 0)
        return HeldFolder::failure ("could not write " + copy + " to the disk", error);

    // The folder may have been swapped since the save began: the rename below could not
    // leave the folder held, but the swap is reported rather than saved into a folder that
    // the path no longer leads to.
    if (const auto inPlace = folder.checkStillInPlace (open); inPlace.failed())
        return inPlace;

    if (owner != nullptr)
        return renameOverOwn (open, copy, target, data, numBytes, owner->own, owner->found);

    if (existing == SaveInProgressFile::Existing::kept)
        return HeldFolder::renameToNewName (open, copy, target);

    if (::renameat (open.fd, copy.toRawUTF8(), open.fd, target.toRawUTF8()) != 0)
        return HeldFolder::failure ("could not rename " + copy + " over it", errno);

    return juce::Result::ok();
}

juce::Result replaceInFolder (const HeldFolder& folder, const juce::String& name, const void* data, size_t numBytes, SaveInProgressFile::Sync sync, SaveInProgressFile::Existing existing, OwnerOfName* owner)
{
    auto result = juce::Result::ok();
    const auto open = folder.use (result, false);

    if (open == nullptr)
        return result;

    juce::String copy;
    const HeldFolder::OwnedDescriptor locked (createLockedCopy (open->fd, name, copy, result));

    if (locked.fd < 0)
        return result;

    // Renamed while still locked, so that nobody cleaning up takes it for a leftover meanwhile.
    result = writeSyncAndRename (folder, *open, name, copy, locked.fd, data, numBytes, sync, existing, owner);

    if (result.failed())
        ::unlinkat (open->fd, copy.toRawUTF8(), 0);

    return result;
}
} // namespace

juce::Result SaveInProgressFile::replace (const HeldFolder& folder, const juce::String& name, const void* data, size_t numBytes, Sync sync, Existing existing)
{
    return replaceInFolder (folder, name, data, numBytes, sync, existing, nullptr);
}

juce::Result SaveInProgressFile::replaceOwn (const HeldFolder& folder, const juce::String& name, const void* data, size_t numBytes, OwnContents& own, Found& found)
{
    // Until the folder is held and the entry looked at, nothing is known of it.
    found = Found::unknown;
    OwnerOfName owner{ own, found };
    return replaceInFolder (folder, name, data, numBytes, Sync::toDisk, Existing::replaced, &owner);
}

juce::Result SaveInProgressFile::removeOwn (const HeldFolder& folder, const juce::String& name, const OwnContents& own, Found& found)
{
    auto result = juce::Result::ok();
    auto open = folder.use (result, false);

    if (open == nullptr)
    {
        whenNoFolder.call (folder.getPath());

        // No folder is there (any more): nothing of it can be there either.
        if (folder.isMissing())
        {
            found = Found::nothing;
            return juce::Result::ok();
        }

        // A folder came to the path since (copied back, made again): it is held now, and what
        // is in it is judged as anywhere else, never removed unseen.
        open = folder.use (result, false);
    }

    if (open == nullptr)
    {
        found = Found::unknown;
        return result;
    }

    found = judge (*open, name, own, result);

    if (found == Found::others)
        return juce::Result::fail (notOwnersContents);

    if (found == Found::own && ::unlinkat (open->fd, name.toRawUTF8(), 0) != 0 && errno != ENOENT)
        return HeldFolder::failure ("could not be removed", errno);

    return result;
}

juce::Result SaveInProgressFile::replace (const juce::File& target, const void* data, size_t numBytes, HeldFolder::Links linkInPlaceOfFolder, Sync sync)
{
    const HeldFolder folder (target.getParentDirectory(), linkInPlaceOfFolder);
    return replace (folder, target.getFileName(), data, numBytes, sync);
}

int SaveInProgressFile::getWriterProcessId (const juce::String& candidate, const juce::String& target)
{
    const auto prefix = target + marker;

    if (target.isEmpty() || !candidate.startsWith (prefix))
        return 0;

    const auto rest = candidate.substring (prefix.length());
    const auto processId = rest.upToFirstOccurrenceOf ("-", false, false);

    // A process id fits in nine digits, the count of saves in ten.
    if (!rest.contains ("-") || !isDecimalNumber (processId, 9) || !isDecimalNumber (rest.fromFirstOccurrenceOf ("-", false, false), 10))
        return 0;

    return processId.getIntValue();
}

bool SaveInProgressFile::removeIfAbandoned (const HeldFolder& folder, const juce::String& leftover)
{
    auto result = juce::Result::ok();
    const auto open = folder.use (result, false);

    if (open == nullptr)
        return false;

    const auto folderFd = open->fd;
    const HeldFolder::OwnedDescriptor held (::openat (folderFd, leftover.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;

    if (held.fd < 0 || fstat (held.fd, &info) != 0 || !S_ISREG (info.st_mode))
        return false;

    // A writer holds its copy locked until the copy is renamed or removed.
    if (!lock (held.fd, LOCK_EX | LOCK_NB))
        return false;

    // The writer may have renamed it over the file since it was opened here: remove only what
    // the name still leads to.
    return namesOpenFile (folderFd, leftover, held.fd) && ::unlinkat (folderFd, leftover.toRawUTF8(), 0) == 0;
}

namespace
{
bool isProcessRunning (int processId)
{
    // A process of another user still counts as running.
    return processId <= 0 || kill ((pid_t) processId, 0) == 0 || errno == EPERM;
}
} // namespace

void SaveInProgressFile::removeAbandonedCopies (const HeldFolder& folder, const juce::String& name)
{
    // Copies of processes that still run may be in the middle of a save, and so may a copy
    // whose process runs where its id means nothing here (another PID namespace, in a
    // container sharing this folder): its writer's lock tells. A damaged copy of the file
    // being kept aside is saved the same way, under its own name.
    for (const auto& leftover : folder.findEntries (name + "."))
    {
        const auto target = leftover.upToLastOccurrenceOf (marker, false, false);

        if (target != name && !DamagedCopies::isCopyName (target, name))
            continue;

        const auto processId = getWriterProcessId (leftover, target);

        if (processId > 0 && !isProcessRunning (processId))
            removeIfAbandoned (folder, leftover);
    }
}

namespace SaveInProgressFileTestHooks
{
ScopedWhenNoFolder::ScopedWhenNoFolder (WhenNoFolder function)
{
    whenNoFolder.set (std::move (function));
}

ScopedWhenNoFolder::~ScopedWhenNoFolder()
{
    whenNoFolder.clear();
}
} // namespace SaveInProgressFileTestHooks
