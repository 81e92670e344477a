// Linked into a copy of the hub for the tests of its start and quit on a disk that stops
// answering. While "<HOME>/hold-disk-syncs" exists, the disk stops at the first write of the
// settings file, on whichever thread makes it: from then on every sync of the whole process
// (fsync, fdatasync: the settings file's, the port file's, JUCE's) waits until the file is
// removed, as a sync to a disk that does not answer would. Syncs made before that point go
// through, so a hub whose settings file exists starts as usual. The hook writes
// "<HOME>/disk-sync-held" once the disk has stopped.

#include "ValueTreeFileTestHooks.h"

#include <atomic>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
std::atomic<bool> diskStopped{ false };

juce::File inHome (const char* name)
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
}

bool isHoldAsked()
{
    return inHome ("hold-disk-syncs").exists();
}

void stopTheDiskWhenAsked (const juce::File&)
{
    if (!isHoldAsked() || diskStopped.exchange (true))
        return;

    // Made without JUCE's streams, which sync the file they close.
    const auto fd = ::open (inHome ("disk-sync-held").getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);

    if (fd >= 0)
        ::close (fd);
}

void waitWhileTheDiskIsStopped()
{
    while (diskStopped && isHoldAsked())
        ::usleep (20 * 1000);
}

const ValueTreeFileTestHooks::ScopedBeforeWrite stopsTheDisk (stopTheDiskWhenAsked);
} // namespace

// Every sync of the process comes here instead of to the C library.
extern "C" int fsync (int fd)
{
    waitWhileTheDiskIsStopped();
    return (int) ::syscall (SYS_fsync, fd);
}

extern "C" int fdatasync (int fd)
{
    waitWhileTheDiskIsStopped();
    return (int) ::syscall (SYS_fdatasync, fd);
}
