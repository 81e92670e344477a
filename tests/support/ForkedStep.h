#pragma once

// Runs one step of a test in a forked child, so that what the step is not allowed to change
// for the test process (a file-size limit, a mount namespace with a small disk) stays in the
// child, and a step that never ends (a lock that is never freed) ends the child instead of the
// test. The child returns a text, which the test compares.
//
// Header only, for the test programs that need it; call it from the test's main thread.

#include <juce_core/juce_core.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvanetest
{

/** Runs step in a forked child and returns the text it returns, or a note saying that the
    child did not end normally or within timeoutMs (it is then killed). */
inline std::string runForkedStep (const std::function<std::string()>& step, int timeoutMs = 60000)
{
    int fds[2];
    if (pipe (fds) != 0)
        return "no pipe";

    const auto child = fork();

    if (child == 0)
    {
        close (fds[0]);
        const auto report = step();
        const auto written = write (fds[1], report.data(), report.size());
        _exit (written == (ssize_t) report.size() ? 0 : 1);
    }

    close (fds[1]);
    std::string report;
    char buffer[1024];
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    bool timedOut = false;

    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();
        pollfd readable{ fds[0], POLLIN, 0 };

        if (now >= deadline || poll (&readable, 1, (int) (deadline - now)) == 0)
        {
            timedOut = true;
            kill (child, SIGKILL);
            break;
        }

        const auto n = read (fds[0], buffer, sizeof (buffer));

        if (n <= 0)
            break;

        report.append (buffer, (size_t) n);
    }

    close (fds[0]);
    int status = 0;
    waitpid (child, &status, 0);

    if (timedOut)
        return "the child did not end within " + std::to_string (timeoutMs) + " ms: " + report;

    return WIFEXITED (status) && WEXITSTATUS (status) == 0 ? report : "the child did not end normally: " + report;
}

/** In a forked child only: lets the child's files grow to maxBytes at most, with SIGXFSZ
    ignored, so a write past the limit is cut short and then fails with EFBIG. */
inline void limitFileSizeInChild (rlim_t maxBytes)
{
    signal (SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit (RLIMIT_FSIZE, &limit);
    limit.rlim_cur = maxBytes;
    setrlimit (RLIMIT_FSIZE, &limit);
}

/** The text a child returns when the disk cannot be mounted here; see skipsBecause. */
constexpr const char* cannotMountMarker = "cannot mount: ";

/** In a forked child only: mounts a tmpfs of `size` ("64k") over folder in a mount namespace
    of the child's own, so nobody else ever sees it. "" when it is mounted, or why not (begins
    with cannotMountMarker). */
inline std::string mountSmallDiskInChild (const juce::File& folder, const char* size)
{
    const auto path = folder.getFullPathName();
    const auto options = juce::String ("size=") + size;

    if (unshare (CLONE_NEWNS) != 0)
        return std::string (cannotMountMarker) + "no mount namespace of its own (not root?)";

    if (mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || mount ("tmpfs", path.toRawUTF8(), "tmpfs", 0, options.toRawUTF8()) != 0)
        return std::string (cannotMountMarker) + "a tmpfs cannot be mounted here";

    return {};
}

/** Fills the disk holding folder to its last byte with a file "filler" there. */
inline bool fillDisk (const juce::File& folder)
{
    const int fd = open (folder.getChildFile ("filler").getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string block (512, 'f');

    if (fd < 0)
        return false;

    while (write (fd, block.data(), block.size()) > 0)
    {
    }

    // Whatever is left is smaller than a block: a byte at a time fills it.
    while (write (fd, block.data(), 1) > 0)
    {
    }

    close (fd);
    return true;
}

/** Whether a child's report says the disk could not be mounted. */
inline bool skipsBecause (const std::string& report)
{
    return juce::String (report).startsWith (cannotMountMarker);
}

} // namespace quorvanetest
