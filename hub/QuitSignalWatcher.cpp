#include "QuitSignalWatcher.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <ctime>
#include <cstdint>
#include <mutex>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace
{
// Guards the post against the message manager's coming and going: the application opens it
// from its constructor, once JUCE has made the message manager, and closes it in its
// destructor. Through the lock this thread sees the manager complete, instead of reading
// JUCE's instance pointer while the main thread writes it.
enum class Posting
{
    notYet,
    allowed,
    over
};

std::mutex postLock;
Posting posting = Posting::notYet;
std::function<void()> laterSignalAction; // guarded by postLock; called under it

// How often a pending quit is tried again while the application does not exist yet.
constexpr int retryIntervalMs = 100;

sigset_t quitSignals()
{
    sigset_t set;
    sigemptyset (&set);
    sigaddset (&set, SIGINT);
    sigaddset (&set, SIGTERM);
    return set;
}
} // namespace

QuitSignalWatcher::QuitSignalWatcher()
{
    const auto set = quitSignals();
    pthread_sigmask (SIG_BLOCK, &set, nullptr);
    signalFd = signalfd (-1, &set, SFD_CLOEXEC);
    wakeFd = eventfd (0, EFD_CLOEXEC);
    thread = std::thread ([this]
                          { run(); });
}

QuitSignalWatcher::~QuitSignalWatcher()
{
    shouldStop = true;

    if (wakeFd >= 0)
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = write (wakeFd, &one, sizeof (one));
    }

    thread.join();

    for (const auto fd : { signalFd, wakeFd })
        if (fd >= 0)
            close (fd);
}

void QuitSignalWatcher::startPosting()
{
    const std::lock_guard<std::mutex> lock (postLock);

    if (posting == Posting::notYet)
        posting = Posting::allowed;
}

void QuitSignalWatcher::stopPosting()
{
    const std::lock_guard<std::mutex> lock (postLock);
    posting = Posting::over;
}

QuitSignalWatcher::ScopedLaterSignalAction::ScopedLaterSignalAction (std::function<void()> action)
{
    const std::lock_guard<std::mutex> lock (postLock);
    posting = Posting::over;
    laterSignalAction = std::move (action);
}

QuitSignalWatcher::ScopedLaterSignalAction::~ScopedLaterSignalAction()
{
    const std::lock_guard<std::mutex> lock (postLock);
    laterSignalAction = nullptr;
}

void QuitSignalWatcher::run()
{
    bool quitPending = false;

    while (!shouldStop)
    {
        if (waitForSignal (quitPending ? retryIntervalMs : -1))
            quitPending = true;

        if (quitPending && !shouldStop)
            quitPending = !postQuitRequest();
    }
}

bool QuitSignalWatcher::waitForSignal (int timeoutMs)
{
    // Without its descriptors (none were left at start-up) the watcher polls for the signals.
    if (signalFd < 0 || wakeFd < 0)
    {
        const auto set = quitSignals();
        const auto interval = timeoutMs >= 0 ? timeoutMs : retryIntervalMs;
        const timespec pollInterval{ 0, (long) interval * 1000 * 1000 };
        return sigtimedwait (&set, nullptr, &pollInterval) > 0;
    }

    pollfd fds[] = { { signalFd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };

    if (poll (fds, 2, timeoutMs) <= 0 || (fds[0].revents & POLLIN) == 0)
        return false;

    signalfd_siginfo info;
    return read (signalFd, &info, sizeof (info)) == (ssize_t) sizeof (info);
}

bool QuitSignalWatcher::postQuitRequest()
{
    const std::lock_guard<std::mutex> lock (postLock);

    // The application is already quitting: the request is done, once it has had its say.
    if (posting == Posting::over)
    {
        if (laterSignalAction)
            laterSignalAction();

        return true;
    }

    // Before the application exists a post could be dropped: try again later.
    if (posting == Posting::notYet)
        return false;

    juce::MessageManager::callAsync ([]
                                     {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit(); });

    return true;
}
