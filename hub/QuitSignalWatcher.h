#pragma once

// Turns SIGINT and SIGTERM into the same quit request as the Quit button, so that a hub ended
// from a terminal or by the system tears down cleanly and leaves -1 in its port file.
// Created by main() before any other thread exists: it blocks both signals for the whole
// process and waits for them on a thread of its own, which posts the quit to the message
// thread. The thread sleeps until a signal or the watcher's own end wakes it. A signal that
// arrives before the application exists is kept until it does; one that arrives while the
// application quits posts nothing, and during the wait for the last settings to be stored it
// ends that wait (see ScopedLaterSignalAction), as a user pressing Ctrl+C again asks.

#include <atomic>
#include <functional>
#include <thread>

class QuitSignalWatcher
{
public:
    QuitSignalWatcher();
    ~QuitSignalWatcher();

    /** Called once the application exists, and with it JUCE's message manager: quit requests
        are posted from here on (one that came earlier is kept until then). */
    static void startPosting();

    /** Called once the application is being deleted: JUCE deletes its message manager
        afterwards, so a signal that arrives from here on must post nothing. */
    static void stopPosting();

    /** While it lives, each quit signal calls `action` on the watcher's thread instead of
        posting a quit: the application is quitting already (it stops the posting, see
        stopPosting). The destructor returns once no call of `action` runs any more. */
    class ScopedLaterSignalAction
    {
    public:
        explicit ScopedLaterSignalAction (std::function<void()> action);
        ~ScopedLaterSignalAction();

    private:
        ScopedLaterSignalAction (const ScopedLaterSignalAction&) = delete;
        ScopedLaterSignalAction& operator= (const ScopedLaterSignalAction&) = delete;
    };

private:
    void run();

    /** Waits up to timeoutMs (-1: without end) for SIGINT or SIGTERM or the watcher's end;
        true when a signal came. */
    bool waitForSignal (int timeoutMs);
    static bool postQuitRequest();

    std::atomic<bool> shouldStop{ false };
    int signalFd = -1; // reads the blocked quit signals
    int wakeFd = -1;   // written once by the destructor to end the wait
    std::thread thread;
};
