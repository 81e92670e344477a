#include "SaveInProgressFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#if !JUCE_WINDOWS
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{
// Names are only ever passed over when something is already there, which takes a few tries
// at most; this many means the folder is full of names that are not ours.
constexpr int maxNamesToTry = 100;

juce::File nextCopyName (const juce::File& target)
{
    // A manual save, the save thread and other processes may save the same file at once: each
    // writes a copy of its own, and only the atomic rename decides which one is stored.
    static std::atomic<juce::uint32> counter{ 0 };

#if JUCE_WINDOWS
    const auto processId = (juce::int64) GetCurrentProcessId();
#else
    const auto processId = (juce::int64) getpid();
#endif

    return target.getSiblingFile (target.getFileName() + SaveInProgressFile::marker + juce::String (processId) + "-" + juce::String (++counter));
}

bool isDecimalNumber (const juce::String& text, int maxDigits)
{
    return text.isNotEmpty() && text.length() <= maxDigits && text.containsOnly ("0123456789");
}

#if JUCE_WINDOWS
juce::Result writeAndRename (const juce::File& target, const void* data, size_t numBytes)
{
    for (int attempt = 0; attempt < maxNamesToTry; ++attempt)
    {
        const auto copy = nextCopyName (target);

        if (copy.exists())
            continue;

        {
            juce::FileOutputStream out (copy);

            if (!out.openedOk())
                return out.getStatus();

            out.write (data, numBytes);
            out.flush();
        }

        if (copy.getSize() == (juce::int64) numBytes && copy.replaceFileIn (target))
            return juce::Result::ok();

        copy.deleteFile();
        return juce::Result::fail ("could not write " + copy.getFileName());
    }

    return juce::Result::fail ("found no free name for a copy beside it");
}
#else
juce::Result failure (const juce::String& what, int error)
{
    return juce::Result::fail (what + ": " + juce::String (std::strerror (error)));
}

/** Closes its descriptor when it goes; a lock taken on it goes with it. */
struct Descriptor
{
    explicit Descriptor (int fdToOwn)
        : fd (fdToOwn) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close (fd);
    }

    const int fd;
    JUCE_DECLARE_NON_COPYABLE (Descriptor)
};

/** True while `path` still leads to the file open at `fd`. */
bool namesOpenFile (const juce::File& path, int fd)
{
    struct stat opened, named;
    return fstat (fd, &opened) == 0 && lstat (path.getFullPathName().toRawUTF8(), &named) == 0 && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

bool lock (int fd, int operation)
{
    int result;

    while ((result = flock (fd, operation)) != 0 && errno == EINTR)
    {
    }

    return result == 0;
}

/** Creates a fresh copy and locks it: its descriptor, or -1 with `result` saying why. */
int createLockedCopy (const juce::File& target, juce::File& copy, juce::Result& result)
{
    for (int attempt = 0; attempt < maxNamesToTry; ++attempt)
    {
        copy = nextCopyName (target);
        const int fd = ::open (copy.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);

        if (fd < 0 && errno == EEXIST)
            continue;

        if (fd < 0)
        {
            result = failure ("could not create " + copy.getFileName(), errno);
            return -1;
        }

        // Someone cleaning up may have locked and removed the new copy before this lock was
        // taken; its name then leads nowhere, and the next name is tried.
        if (lock (fd, LOCK_EX) && namesOpenFile (copy, fd))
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

juce::Result writeAndRename (const juce::File& target, const void* data, size_t numBytes)
{
    juce::File copy;
    auto result = juce::Result::ok();
    const Descriptor locked (createLockedCopy (target, copy, result));

    if (locked.fd < 0)
        return result;

    // Renamed while still locked, so that nobody cleaning up takes it for a leftover meanwhile.
    if (const auto error = writeAll (locked.fd, data, numBytes); error != 0)
        result = failure ("could not write " + copy.getFileName(), error);
    else if (::rename (copy.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        result = failure ("could not rename " + copy.getFileName() + " over it", errno);
    else
        return juce::Result::ok();

    ::unlink (copy.getFullPathName().toRawUTF8());
    return result;
}
#endif
} // namespace

juce::Result SaveInProgressFile::replace (const juce::File& target, const void* data, size_t numBytes)
{
    return writeAndRename (target, data, numBytes);
}

int SaveInProgressFile::getWriterProcessId (const juce::File& candidate, const juce::File& target)
{
    const auto prefix = target.getFileName() + marker;
    const auto name = candidate.getFileName();

    if (candidate.getParentDirectory() != target.getParentDirectory() || !name.startsWith (prefix))
        return 0;

    const auto rest = name.substring (prefix.length());
    const auto processId = rest.upToFirstOccurrenceOf ("-", false, false);

    // A process id fits in nine digits, the count of saves in ten.
    if (!rest.contains ("-") || !isDecimalNumber (processId, 9) || !isDecimalNumber (rest.fromFirstOccurrenceOf ("-", false, false), 10))
        return 0;

    return processId.getIntValue();
}

bool SaveInProgressFile::removeIfAbandoned (const juce::File& leftover)
{
#if JUCE_WINDOWS
    // Without a lock to ask, a copy may always be in the middle of a save.
    juce::ignoreUnused (leftover);
    return false;
#else
    const auto path = leftover.getFullPathName();
    const Descriptor held (::open (path.toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;

    if (held.fd < 0 || fstat (held.fd, &info) != 0 || !S_ISREG (info.st_mode))
        return false;

    // A writer holds its copy locked until the copy is renamed or removed.
    if (!lock (held.fd, LOCK_EX | LOCK_NB))
        return false;

    // The writer may have renamed it over the file since it was opened here: remove only what
    // the name still leads to.
    return namesOpenFile (leftover, held.fd) && ::unlink (path.toRawUTF8()) == 0;
#endif
}
