#pragma once

// Turns SIGINT and SIGTERM into the same quit request as the Quit button, so that a hub ended
// from a terminal or by the system tears down cleanly and leaves -1 in its port file.
// Created by main() before any other thread exists: it blocks both signals for the whole
// process and waits for them on a thread of its own, which posts the quit to the message
// thread. A signal that arrives before JUCE's message manager exists is kept until it does.

#include <atomic>
#include <thread>

class QuitSignalWatcher
{
public:
    QuitSignalWatcher();
    ~QuitSignalWatcher();

    /** Called once the application is being deleted: JUCE deletes its message manager
        afterwards, so a signal that arrives from here on must post nothing. */
    static void stopPosting();

private:
    void run();
    static bool postQuitRequest();

    std::atomic<bool> shouldStop{ false };
    std::thread thread;
};
