#include "QuitSignalWatcher.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <ctime>

namespace
{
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

void QuitSignalWatcher::ignoreBrokenPipes()
{
    std::signal (SIGPIPE, SIG_IGN);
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
    // Before JUCE has made its message manager a post would be dropped: try again later.
    if (juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return false;

    juce::MessageManager::callAsync ([]
                                     {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit(); });

    return true;
}
