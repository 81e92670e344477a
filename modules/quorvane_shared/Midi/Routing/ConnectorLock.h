#pragma once

// The two-mode lock of a connector. Processing mode is shared: any number of threads may
// run a connector's chains at once. Structure mode (changing children or the parent)
// waits until processing on other threads has ended. A thread that holds the lock may
// enter it again in either mode. Waiting threads yield; the lock never sleeps.

#include <juce_core/juce_core.h>

#include <atomic>

namespace Quorvane
{

class ConnectorLock
{
public:
    enum Mode
    {
        freeMode = 0,
        structureMode = 1,
        processingMode = 2
    };

    ConnectorLock() = default;

    /** Enters in the mode: joins at once when the lock is held in the same mode or by the
        calling thread; takes a free lock; otherwise yields and tries again. */
    void enter (Mode mode) noexcept;

    /** As enter, but gives up at once when the lock cannot be entered. */
    bool tryEnter (Mode mode) noexcept;

    void exit() noexcept;

    Mode getMode() const noexcept;
    int getHolderCount() const noexcept { return count.load(); }

    class ScopedEnter
    {
    public:
        ScopedEnter (ConnectorLock& l, Mode mode) noexcept
            : lock (l) { lock.enter (mode); }
        ~ScopedEnter() { lock.exit(); }

    private:
        ConnectorLock& lock;
        JUCE_DECLARE_NON_COPYABLE (ScopedEnter)
    };

private:
    juce::SpinLock stateLock;
    juce::Thread::ThreadID holder = nullptr;
    int holderDepth = 0; // entries of the recorded holder thread
    Mode mode = freeMode;
    std::atomic<int> count{ 0 };

    JUCE_DECLARE_NON_COPYABLE (ConnectorLock)
};

} // namespace Quorvane
