#include "HeldFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

HeldFolder::OwnedDescriptor::~OwnedDescriptor()
{
    if (fd >= 0)
        ::close (fd);
}

juce::Result HeldFolder::failure (const juce::String& what, int error)
{
    return juce::Result::fail (what + ": " + juce::String (std::strerror (error)));
}

juce::Result HeldFolder::readAll (int fd, juce::MemoryBlock& contents, size_t maxBytes)
{
    // One byte beyond the bound tells a file that holds more; nothing past it is ever read.
    const auto limit = maxBytes < std::numeric_limits<size_t>::max() ? maxBytes + 1 : maxBytes;
    struct stat info;
    const auto sizeNow = fstat (fd, &info) == 0 && info.st_size > 0 ? (juce::uint64) info.st_size : (juce::uint64) 0;

    // Read straight into a block as large as the file is now (and the byte beyond), grown only
    // when the file grows meanwhile, so that a large file is neither copied nor read in pieces.
    contents.setSize ((size_t) juce::jmin ((juce::uint64) limit, sizeNow + 1), false);
    size_t numRead = 0;

    while (numRead < limit)
    {
        if (numRead == contents.getSize())
            contents.setSize (juce::jmin (limit, juce::jmax ((size_t) 16384, numRead + numRead / 2)), false);

        const auto n = ::read (fd, static_cast<char*> (contents.getData()) + numRead, contents.getSize() - numRead);

        if (n < 0 && errno == EINTR)
            continue;

        if (n < 0)
        {
            const auto error = errno;
            contents.setSize (numRead);
            return failure ("could not be read", error);
        }

        if (n == 0)
            break;

        numRead += (size_t) n;
    }

    contents.setSize (numRead);
    return juce::Result::ok();
}

namespace
{
bool isSameFile (const struct stat& a, const struct stat& b)
{
    return HeldFolder::Identity::of (a) == HeldFolder::Identity::of (b);
}

/** Whether the path ends in an entry that is not there, below a folder that is: each folder
    above it that is missing too must be missing the same way. A folder above that is a link
    leading nowhere now (to a volume not mounted yet), or that cannot be looked at, may well
    hold the entry: that path cannot be reached, which is not the same as missing. */
bool endsInMissingEntry (const juce::File& entry)
{
    struct stat info;

    if (lstat (entry.getFullPathName().toRawUTF8(), &info) == 0 || errno != ENOENT)
        return false;

    const auto above = entry.getParentDirectory();

    if (above == entry)
        return false;

    if (stat (above.getFullPathName().toRawUTF8(), &info) == 0)
        return S_ISDIR (info.st_mode);

    // Not there, and not as a link that leads nowhere either: missing in the same way.
    return errno == ENOENT && endsInMissingEntry (above);
}
} // namespace

HeldFolder::HeldFolder (const juce::File& folder, Links linkInItsPlace)
    : path (folder),
      linkInPlace (linkInItsPlace)
{
}

HeldFolder::~HeldFolder() = default;

juce::Result HeldFolder::noLongerTheFolder (const juce::String& why) const
{
    return juce::Result::fail ("its folder " + path.getFullPathName() + " is no longer the folder it was: " + why + ", and nothing is done through its path until a folder is there again");
}

HeldFolder::Open HeldFolder::open (juce::Result& result, bool createIfMissing) const
{
    const auto firstHold = held == nullptr;
    const auto atStart = !started;
    const auto above = path.getParentDirectory();
    const auto name = path.getFileName();
    started = true;

    // An owner that refuses links takes the folder above at its first use, whether the folder
    // itself can be held then or not, and later holds a folder only inside that one: a first
    // hold that comes late must not follow what someone put above it meanwhile. An owner that
    // follows links makes missing folders above it again, as at start.
    if (createIfMissing && (atStart || linkInPlace == Links::followed))
        above.createDirectory();

    const auto aboveOpen = std::make_shared<const OwnedDescriptor> (::open (above.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat aboveInfo, aboveInfoAtStart;

    if (aboveOpen->fd < 0 || fstat (aboveOpen->fd, &aboveInfo) != 0)
    {
        result = failure ("its folder " + path.getFullPathName() + " could not be opened", errno);
        return {};
    }

    // Kept open, so that a folder made in its place later can never pass for it.
    if (linkInPlace == Links::notFollowed && atStart)
        aboveAtStart = aboveOpen;

    if (linkInPlace == Links::notFollowed && !(aboveAtStart != nullptr && fstat (aboveAtStart->fd, &aboveInfoAtStart) == 0 && isSameFile (aboveInfo, aboveInfoAtStart)))
    {
        result = noLongerTheFolder (aboveAtStart != nullptr ? "the folder above it was moved, removed or replaced (perhaps by a link)"
                                                            : "the folder above it was not there when it was first used");
        return {};
    }

    // Whether it could be made or not, the open says whether there is a folder to hold.
    if (createIfMissing)
        ::mkdirat (aboveOpen->fd, name.toRawUTF8(), 0777);

    const auto noFollow = firstHold && linkInPlace == Links::followed ? 0 : O_NOFOLLOW;
    const int opened = ::openat (aboveOpen->fd, name.toRawUTF8(), O_RDONLY | O_DIRECTORY | noFollow | O_CLOEXEC);

    if (opened < 0)
    {
        const auto error = errno;
        struct stat info;
        const auto isLink = fstatat (aboveOpen->fd, name.toRawUTF8(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK (info.st_mode);
        result = isLink ? juce::Result::fail ("its folder " + path.getFullPathName() + " is a link, which is not followed")
                        : failure ("its folder " + path.getFullPathName() + " could not be opened", error);
        return {};
    }

    result = juce::Result::ok();
    return std::make_shared<const OwnedDescriptor> (opened);
}

bool HeldFolder::mayBeHeldAnew (bool createIfMissing) const
{
    // Gone (and to be made again), or a real folder of the user's: never a link, nor anything
    // else, put in its place.
    struct stat info;

    if (lstat (path.getFullPathName().toRawUTF8(), &info) != 0)
        return errno == ENOENT && createIfMissing;

    return S_ISDIR (info.st_mode);
}

HeldFolder::Open HeldFolder::use (juce::Result& result, bool createIfMissing) const
{
    const std::lock_guard<std::mutex> guard (mutex);

    if (path.getFullPathName().isEmpty())
    {
        result = juce::Result::fail ("it has no path");
        return {};
    }

    if (held != nullptr)
    {
        result = checkStillInPlace (*held);

        if (result.wasOk())
            return held;

        if (!mayBeHeldAnew (createIfMissing))
            return {};
    }

    // Uses that are under way keep the folder they were given until they end.
    if (auto opened = open (result, createIfMissing))
        held = opened;

    return result.wasOk() ? held : Open();
}

juce::Result HeldFolder::checkStillInPlace (const OwnedDescriptor& open) const
{
    struct stat heldInfo, named;
    const auto* pathText = path.getFullPathName().toRawUTF8();

    // A link followed when the folder was opened is followed again: it must still lead here.
    const auto namedFound = (linkInPlace == Links::followed ? stat (pathText, &named) : lstat (pathText, &named)) == 0;

    if (fstat (open.fd, &heldInfo) == 0 && namedFound && isSameFile (heldInfo, named))
        return juce::Result::ok();

    return noLongerTheFolder ("it was moved, removed or replaced (perhaps by a link)");
}

juce::StringArray HeldFolder::findEntries (const juce::String& prefix) const
{
    auto result = juce::Result::ok();
    const auto open = use (result, false);
    const auto fd = open != nullptr ? open->fd : -1;
    juce::StringArray names;

    // A listing of its own, so that listings on other threads never share a position.
    const int listed = fd < 0 ? -1 : ::openat (fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto* folder = listed < 0 ? nullptr : ::fdopendir (listed);

    if (folder == nullptr)
    {
        if (listed >= 0)
            ::close (listed);

        return names;
    }

    while (const auto* entry = ::readdir (folder))
    {
        const auto name = juce::String::fromUTF8 (entry->d_name);
        struct stat info;

        if (name.startsWith (prefix) && name != "." && name != ".." && fstatat (fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR (info.st_mode))
            names.add (name);
    }

    ::closedir (folder);
    return names;
}

bool HeldFolder::isMissing() const
{
    return endsInMissingEntry (path);
}

bool HeldFolder::getInfo (const juce::String& name, struct stat& info, Links linkAtName) const
{
    auto why = juce::Result::ok();
    return getInfo (name, info, linkAtName, why);
}

bool HeldFolder::getInfo (const juce::String& name, struct stat& info, Links linkAtName, juce::Result& why) const
{
    auto usable = juce::Result::ok();
    const auto open = use (usable, false);
    why = juce::Result::ok();

    if (open == nullptr)
    {
        if (isMissing())
            return false;

        why = juce::Result::fail ("cannot be reached, as " + usable.getErrorMessage());
        return false;
    }

    const auto flags = linkAtName == Links::followed ? 0 : AT_SYMLINK_NOFOLLOW;

    if (fstatat (open->fd, name.toRawUTF8(), &info, flags) == 0)
        return true;

    const auto error = errno;
    struct stat link;

    // A link that leads nowhere now (to a volume not mounted yet) is there all the same.
    if (error == ENOENT && linkAtName == Links::followed && fstatat (open->fd, name.toRawUTF8(), &link, AT_SYMLINK_NOFOLLOW) == 0)
        why = juce::Result::fail ("is a link that leads nowhere now");
    else if (error != ENOENT)
        why = failure ("could not be looked at", error);

    return false;
}

juce::Result HeldFolder::read (const juce::String& name, juce::MemoryBlock& contents, Links linkAtName, size_t maxBytes) const
{
    auto result = juce::Result::ok();
    const auto open = use (result, false);

    if (open == nullptr)
        return result;

    return read (*open, name, contents, linkAtName, maxBytes);
}

juce::Result HeldFolder::read (const OwnedDescriptor& open, const juce::String& name, juce::MemoryBlock& contents, Links linkAtName, size_t maxBytes)
{
    // Not blocking: a pipe put in its place must not make the reader wait for ever.
    const auto noFollow = linkAtName == Links::followed ? 0 : O_NOFOLLOW;
    const OwnedDescriptor entry (::openat (open.fd, name.toRawUTF8(), O_RDONLY | noFollow | O_NONBLOCK | O_CLOEXEC));
    struct stat info;

    if (entry.fd < 0)
        return failure ("could not be opened", errno);

    if (fstat (entry.fd, &info) != 0 || !S_ISREG (info.st_mode))
        return juce::Result::fail ("is not a regular file");

    const auto tooLarge = juce::Result::fail ("is larger than " + juce::String ((juce::uint64) maxBytes) + " bytes");

    if ((juce::uint64) info.st_size > (juce::uint64) maxBytes)
        return tooLarge;

    const auto result = readAll (entry.fd, contents, maxBytes);

    // It may grow while it is read: the bound holds for what is read, not for what was.
    if (result.wasOk() && contents.getSize() > maxBytes)
        return tooLarge;

    return result;
}

std::optional<HeldFolder::Identity> HeldFolder::identify (const OwnedDescriptor& open)
{
    struct stat info;

    if (fstat (open.fd, &info) != 0)
        return std::nullopt;

    return Identity::of (info);
}

juce::Result HeldFolder::renameToNewName (const juce::String& from, const juce::String& to) const
{
    auto result = juce::Result::ok();
    const auto open = use (result, false);

    if (open == nullptr)
        return result;

    return renameToNewName (*open, from, to);
}

juce::Result HeldFolder::renameToNewName (const OwnedDescriptor& open, const juce::String& from, const juce::String& to)
{
    const auto fd = open.fd;

#ifdef RENAME_NOREPLACE
    if (::renameat2 (fd, from.toRawUTF8(), fd, to.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return juce::Result::ok();

    // Only a file system that cannot refuse to replace is left to the ways below.
    if (errno != EINVAL && errno != ENOSYS)
        return failure ("could not rename it to " + to, errno);
#endif

    // A second name refuses one that exists as surely as the rename would have.
    if (::linkat (fd, from.toRawUTF8(), fd, to.toRawUTF8(), 0) == 0)
    {
        ::unlinkat (fd, from.toRawUTF8(), 0);
        return juce::Result::ok();
    }

    if (errno == EEXIST)
        return failure ("could not rename it to " + to, EEXIST);

    struct stat existing;

    if (fstatat (fd, to.toRawUTF8(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
        return juce::Result::fail ("could not rename it to " + to + ", which exists");

    if (::renameat (fd, from.toRawUTF8(), fd, to.toRawUTF8()) != 0)
        return failure ("could not rename it to " + to, errno);

    return juce::Result::ok();
}

juce::Result HeldFolder::remove (const juce::String& name) const
{
    auto result = juce::Result::ok();
    const auto open = use (result, false);

    // No folder is there (any more): nothing of it can be there either. One that cannot be
    // reached may well hold it.
    if (open == nullptr && isMissing())
        return juce::Result::ok();

    if (open == nullptr)
        return result;

    if (::unlinkat (open->fd, name.toRawUTF8(), 0) != 0 && errno != ENOENT)
        return failure ("could not be removed", errno);

    return juce::Result::ok();
}
