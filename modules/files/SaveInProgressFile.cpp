#include "SaveInProgressFile.h"

#include "DamagedCopies.h"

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

/** Renames the copy to the name only while the entry there is the owner's file `own`, or
    while nothing is there; `own` is then the copy. */
juce::Result renameOverOwn (const HeldFolder::OwnedDescriptor& open, const juce::String& copy, int copyFd, const juce::String& target, std::optional<HeldFolder::Identity>& own)
{
    struct stat written, named;

    if (fstat (copyFd, &written) != 0)
        return HeldFolder::failure ("could not look at " + copy, errno);

    auto result = juce::Result::ok();

    if (fstatat (open.fd, target.toRawUTF8(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        result = errno == ENOENT ? HeldFolder::renameToNewName (open, copy, target)
                                 : HeldFolder::failure ("could not be looked at", errno);
    else if (!own.has_value() || HeldFolder::Identity::of (named) != *own)
        result = juce::Result::fail ("is not the file read or written here before");
    else if (::renameat (open.fd, copy.toRawUTF8(), open.fd, target.toRawUTF8()) != 0)
        result = HeldFolder::failure ("could not rename " + copy + " over it", errno);

    if (result.wasOk())
        own = HeldFolder::Identity::of (written);

    return result;
}

/** The steps between creating the copy and renaming it; the copy stays when they fail. The
    owner's file `own`, when given, is the only entry the copy may replace. */
juce::Result writeSyncAndRename (const HeldFolder& folder, const HeldFolder::OwnedDescriptor& open, const juce::String& target, const juce::String& copy, int copyFd, const void* data, size_t numBytes, SaveInProgressFile::Sync sync, SaveInProgressFile::Existing existing, std::optional<HeldFolder::Identity>* own)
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

    if (own != nullptr)
        return renameOverOwn (open, copy, copyFd, target, *own);

    if (existing == SaveInProgressFile::Existing::kept)
        return HeldFolder::renameToNewName (open, copy, target);

    if (::renameat (open.fd, copy.toRawUTF8(), open.fd, target.toRawUTF8()) != 0)
        return HeldFolder::failure ("could not rename " + copy + " over it", errno);

    return juce::Result::ok();
}

juce::Result replaceInFolder (const HeldFolder& folder, const juce::String& name, const void* data, size_t numBytes, SaveInProgressFile::Sync sync, SaveInProgressFile::Existing existing, std::optional<HeldFolder::Identity>* own)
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
    result = writeSyncAndRename (folder, *open, name, copy, locked.fd, data, numBytes, sync, existing, own);

    if (result.failed())
        ::unlinkat (open->fd, copy.toRawUTF8(), 0);

    return result;
}
} // namespace

juce::Result SaveInProgressFile::replace (const HeldFolder& folder, const juce::String& name, const void* data, size_t numBytes, Sync sync, Existing existing)
{
    return replaceInFolder (folder, name, data, numBytes, sync, existing, nullptr);
}

juce::Result SaveInProgressFile::replaceOwn (const HeldFolder& folder, const juce::String& name, const void* data, size_t numBytes, std::optional<HeldFolder::Identity>& own)
{
    return replaceInFolder (folder, name, data, numBytes, Sync::toDisk, Existing::replaced, &own);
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
