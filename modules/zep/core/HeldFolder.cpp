/*
 * Holds one folder descriptor, opened lazily and stored atomically so that every thread shares it.
 * Each public operation goes through use, which opens the folder once and then compares the device
 * and inode of the held descriptor with those of the path before doing anything. Entries are
 * reached with the *at calls relative to that descriptor. Per-entry descriptors are wrapped in
 * OwnedDescriptor so that every return path closes them, and failure turns an errno into a
 * message.
 */
#include "HeldFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

HeldFolder::OwnedDescriptor::~OwnedDescriptor()
{
    // A failed open leaves -1, which is not closed.
    if (fd >= 0)
        ::close (fd);
}

juce::Result HeldFolder::failure (const juce::String& what, int error)
{
    // Example: "could not be removed: " followed by the system's text for that errno.
    return juce::Result::fail (what + ": " + juce::String (std::strerror (error)));
}

namespace
{
juce::Result readAll (int fd, juce::MemoryBlock& contents)
{
    // Clears whatever the caller passed in; the file is then read in chunks of 16 KiB.
    contents.reset();
    char buffer[16384];

    for (;;)
    {
        const auto numRead = ::read (fd, buffer, sizeof (buffer));

        // An interrupted read is retried rather than reported.
        if (numRead < 0 && errno == EINTR)
            continue;

        if (numRead < 0)
            return HeldFolder::failure ("could not be read", errno);

        // Zero bytes means end of file, so an empty file gives an empty block and ok.
        if (numRead == 0)
            return juce::Result::ok();

        contents.append (buffer, (size_t) numRead);
    }
}
} // namespace

HeldFolder::HeldFolder (const juce::File& folder, Links linkInItsPlace)
    : path (folder),
      linkInPlace (linkInItsPlace)
{
}

HeldFolder::~HeldFolder()
{
    // Stays -1 when no open ever succeeded.
    if (const auto fd = descriptor.load(); fd >= 0)
        ::close (fd);
}

int HeldFolder::open (juce::Result& result, bool createIfMissing) const
{
    // An already held descriptor is returned without a check; use performs the in-place check.
    if (const auto held = descriptor.load(); held >= 0)
        return held;

    const auto& pathText = path.getFullPathName();

    if (pathText.isEmpty())
    {
        result = juce::Result::fail ("it has no path");
        return -1;
    }

    // Whether it could be made or not, the open says whether there is a folder to hold.
    if (createIfMissing)
        path.createDirectory();

    // O_NOFOLLOW refuses only a link at the last component of the path; O_DIRECTORY makes the open
    // fail on anything but a folder.
    const auto noFollow = linkInPlace == Links::followed ? 0 : O_NOFOLLOW;
    const int opened = ::open (pathText.toRawUTF8(), O_RDONLY | O_DIRECTORY | noFollow | O_CLOEXEC);

    if (opened < 0)
    {
        // Saved before lstat, which may overwrite errno.
        const auto error = errno;
        struct stat info;
        // Tells a refused link apart from any other failure to open, so each gets its own message.
        const auto isLink = lstat (pathText.toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
        result = isLink ? juce::Result::fail ("its folder " + pathText + " is a link, which is not followed")
                        : failure ("its folder " + pathText + " could not be opened", error);
        return -1;
    }

    // Two threads may open it at once: the first one's is kept.
    int expected = -1;

    // Only the first successful store wins. A losing thread gets the winner's descriptor in
    // expected, closes its own and returns the winner's, so the held descriptor never changes
    // until destruction.
    if (descriptor.compare_exchange_strong (expected, opened))
        return opened;

    ::close (opened);
    return expected;
}

int HeldFolder::use (juce::Result& result, bool createIfMissing) const
{
    const auto fd = open (result, createIfMissing);

    if (fd < 0)
        return -1;

    // Runs on every use, including the one that has just opened the folder.
    result = checkStillInPlace();
    return result.wasOk() ? fd : -1;
}

juce::Result HeldFolder::checkStillInPlace() const
{
    struct stat held, named;
    const auto fd = descriptor.load();
    const auto* pathText = path.getFullPathName().toRawUTF8();

    // A link followed when the folder was opened is followed again: it must still lead here.
    const auto namedFound = (linkInPlace == Links::followed ? stat (pathText, &named) : lstat (pathText, &named)) == 0;

    // Fails when nothing is held, when nothing exists at the path, or when the device or inode
    // differ.
    if (fd >= 0 && fstat (fd, &held) == 0 && namedFound && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
        return juce::Result::ok();

    return juce::Result::fail ("its folder " + path.getFullPathName() + " is no longer the folder it was: it was moved, removed or replaced (perhaps by a link), and nothing is done through its path any more");
}

juce::StringArray HeldFolder::findEntries (const juce::String& prefix) const
{
    auto result = juce::Result::ok();
    // Listing never creates the folder.
    const auto fd = use (result, false);
    juce::StringArray names;

    // A listing of its own, so that listings on other threads never share a position.
    const int listed = fd < 0 ? -1 : ::openat (fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // fdopendir takes over listed, so closedir closes that descriptor and never the held one.
    auto* folder = listed < 0 ? nullptr : ::fdopendir (listed);

    if (folder == nullptr)
    {
        // fdopendir failed, so the descriptor it would have owned is closed here.
        if (listed >= 0)
            ::close (listed);

        return names;
    }

    while (const auto* entry = ::readdir (folder))
    {
        const auto name = juce::String::fromUTF8 (entry->d_name);
        struct stat info;

        // An empty prefix matches every name. With AT_SYMLINK_NOFOLLOW, a link to a folder is kept
        // as a non-folder, and an entry gone since readdir is dropped.
        if (name.startsWith (prefix) && name != "." && name != ".." && fstatat (fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR (info.st_mode))
            names.add (name);
    }

    ::closedir (folder);
    return names;
}

bool HeldFolder::getInfo (const juce::String& name, struct stat& info, Links linkAtName) const
{
    auto result = juce::Result::ok();
    const auto fd = use (result, false);
    const auto flags = linkAtName == Links::followed ? 0 : AT_SYMLINK_NOFOLLOW;
    // A missing entry and an unusable folder both give false.
    return fd >= 0 && fstatat (fd, name.toRawUTF8(), &info, flags) == 0;
}

juce::Result HeldFolder::read (const juce::String& name, juce::MemoryBlock& contents, Links linkAtName) const
{
    auto result = juce::Result::ok();
    const auto fd = use (result, false);

    if (fd < 0)
        return result;

    // Not blocking: a pipe put in its place must not make the reader wait for ever.
    const auto noFollow = linkAtName == Links::followed ? 0 : O_NOFOLLOW;
    const OwnedDescriptor entry (::openat (fd, name.toRawUTF8(), O_RDONLY | noFollow | O_NONBLOCK | O_CLOEXEC));
    struct stat info;

    if (entry.fd < 0)
        return failure ("could not be opened", errno);

    // The check is made on the open descriptor, so what is read is exactly what was checked.
    if (fstat (entry.fd, &info) != 0 || !S_ISREG (info.st_mode))
        return juce::Result::fail ("is not a regular file");

    return readAll (entry.fd, contents);
}

juce::Result HeldFolder::renameToNewName (const juce::String& from, const juce::String& to) const
{
    auto result = juce::Result::ok();
    const auto fd = use (result, false);

    if (fd < 0)
        return result;

#ifdef RENAME_NOREPLACE
    // RENAME_NOREPLACE makes the existence check and the rename one step; an existing `to` fails
    // with EEXIST.
    if (::renameat2 (fd, from.toRawUTF8(), fd, to.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return juce::Result::ok();

    // Only a file system that cannot refuse to replace is left to the check below.
    if (errno != EINVAL && errno != ENOSYS)
        return failure ("could not rename it to " + to, errno);
#endif

    struct stat existing;

    // The lstat-style check counts even a link at `to` as existing.
    if (fstatat (fd, to.toRawUTF8(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return juce::Result::fail ("could not rename it to " + to + ", which exists");

    if (::renameat (fd, from.toRawUTF8(), fd, to.toRawUTF8()) != 0)
        return failure ("could not rename it to " + to, errno);

    return juce::Result::ok();
}

juce::Result HeldFolder::remove (const juce::String& name) const
{
    auto result = juce::Result::ok();
    const auto fd = use (result, false);
    struct stat info;

    // No folder was ever held and none is there: nothing of it can be there either.
    if (fd < 0 && descriptor.load() < 0 && lstat (path.getFullPathName().toRawUTF8(), &info) != 0 && errno == ENOENT)
        return juce::Result::ok();

    if (fd < 0)
        return result;

    // Flags of 0 remove a non-folder entry only; ENOENT counts as already removed.
    if (::unlinkat (fd, name.toRawUTF8(), 0) != 0 && errno != ENOENT)
        return failure ("could not be removed", errno);

    return juce::Result::ok();
}
