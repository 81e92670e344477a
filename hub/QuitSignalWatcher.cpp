#include "QuitSignalWatcher.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <ctime>
#include <mutex>

namespace
{
// Guards the post against the message manager going away: the application's destructor
// clears the flag under the lock, so no post starts once the teardown has begun.
std::mutex postLock;
bool postingAllowed = true;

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
    thread = std::thread ([this]
                          { run(); });
}

QuitSignalWatcher::~QuitSignalWatcher()
{
    shouldStop = true;
    thread.join();
}

void QuitSignalWatcher::stopPosting()
{
    const std::lock_guard<std::mutex> lock (postLock);
    postingAllowed = false;
}

void QuitSignalWatcher::run()
{
    const auto set = quitSignals();
    const timespec pollInterval{ 0, 100 * 1000 * 1000 };
    bool quitPending = false;

    while (!shouldStop)
    {
        if (sigtimedwait (&set, nullptr, &pollInterval) > 0)
            quitPending = true;

        if (quitPending)
            quitPending = !postQuitRequest();
    }
}

bool QuitSignalWatcher::postQuitRequest()
{
    const std::lock_guard<std::mutex> lock (postLock);

    // The application is already quitting: the request is done.
    if (!postingAllowed)
        return true;

    // Before JUCE has made its message manager a post would be dropped: try again later.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return false;

    juce::MessageManager::callAsync ([]
                                     {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit(); });

    return true;
}
