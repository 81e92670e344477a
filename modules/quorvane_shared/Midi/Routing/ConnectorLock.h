#pragma once

// The two-mode lock of a connector. Processing mode is shared: any number of threads may
// run a connector's chains at once. Structure mode (changing children or the parent) is
// taken only while no other thread holds the lock, and keeps other threads out until it
// ends. A thread inside the lock may enter it again; one inside in processing mode does not wait for
// structure mode (see below). Any thread; waiting threads give the processor up between
// attempts (yieldWhileSpinning).
//
// What each side may rely on:
// - A structure change gets in once every other thread has left. While it waits, threads
//   arriving to process hold back for a spell while threads inside are awaited, and until the
//   change has got in once they have all left: steady processing cannot keep it out for ever,
//   and no arrival is held back for good while a thread the change waits for stays inside
//   (it may be waiting for another connector's lock).
// - Only a thread from outside waits for structure mode. One inside in processing mode that
//   asks for it is refused, as it would wait for the others while they wait for it: enter
//   asserts and returns false at once without entering (in a Release build without the
//   assertion), and the caller must not make its change. It is refused also when it is alone
//   inside (tryEnter alone grants that), so whether it is refused depends on the calling thread
//   alone: refusesStructureToCurrentThread tells beforehand, and a change that takes several
//   locks asks each of them before its first step.

#include "SpinWaiting.h"

#include <juce_core/juce_core.h>

#include <array>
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

    /** How many threads may be inside one lock at once; more wait for a place. */
    static constexpr int maxThreads = 32;

    /** How long threads arriving to process hold back for a waiting structure change while
        threads it waits for stay inside. Counted for the change, not for each arrival: when
        the time is up, processing goes on while the change waits for those threads, and a new
        spell of holding back begins only once they have left. Once every thread it waits for
        has left, arrivals hold back until the change has got in. */
    static constexpr double structureWaitPatienceMs = 5.0;

    ConnectorLock() = default;

    /** Enters in the mode, yielding until it may: processing joins other processing threads
        (after holding back for a waiting structure change), structure waits until no other
        thread is inside. False only for the refused structure request described above. */
    bool enter (Mode mode) noexcept;

    /** As enter, but gives up at once when the lock cannot be entered; it does not hold back
        for a waiting structure change. A thread inside in processing mode gets structure mode
        here when it is alone inside. */
    bool tryEnter (Mode mode) noexcept;

    enum class Courtesy
    {
        none,
        letStructureFirst ///< refused, too, while arrivals hold back for a waiting structure change
    };

    /** As tryEnter (mode), but with letStructureFirst it refuses where enter would hold back,
        so that a caller holding a lock of its own may leave it before it waits. */
    bool tryEnter (Mode mode, Courtesy courtesy) noexcept;

    /** Leaves the calling thread's latest entry. */
    void exit() noexcept;

    Mode getMode() const noexcept;
    int getHolderCount() const noexcept { return count.load(); }

    /** Whether the calling thread is inside the lock. */
    bool isEnteredByCurrentThread() const noexcept;

    /** Whether enter would refuse structure mode to the calling thread: it is inside in
        processing mode. Other threads cannot change the answer. */
    bool refusesStructureToCurrentThread() const noexcept;

    /** How many threads wait to enter in structure mode; a snapshot. */
    int getNumStructureWaiters() const noexcept;

    class ScopedEnter
    {
    public:
        ScopedEnter (ConnectorLock& l, Mode mode) noexcept
            : lock (l), entered (lock.enter (mode)) {}
        ~ScopedEnter()
        {
            if (entered)
                lock.exit();
        }

        bool isEntered() const noexcept { return entered; }

    private:
        ConnectorLock& lock;
        const bool entered;
        JUCE_DECLARE_NON_COPYABLE (ScopedEnter)
    };

private:
    /** The entries of one thread inside the lock. */
    struct Holder
    {
        juce::Thread::ThreadID thread = nullptr;
        int depth = 0;
        int structureFrom = 0;       // entry depth at which this thread took structure mode; 0: none
        bool awaitedBySpell = false; // inside when the current hold-back spell began
    };

    bool enterForStructure() noexcept;
    void startWaitingForStructure() noexcept;
    void beginHoldBackSpell() noexcept;
    bool isHoldingBack() const noexcept;

    Holder* findHolder (juce::Thread::ThreadID thread) noexcept;
    Holder* findFreeHolder() noexcept;

    RealtimeSpinLock stateLock;
    std::array<Holder, maxThreads> holders{};
    int usedHolders = 0; // holders past this one are free: a lone thread looks at one entry
    bool structureHeld = false;
    std::atomic<int> structureWaiters{ 0 }; // written under stateLock, read without it by getNumStructureWaiters
    double holdBackEndsMs = 0.0;            // threads arriving to process hold back until then
    int awaitedBySpell = 0;                 // holders inside when the spell began that have not left yet
    std::atomic<int> count{ 0 };

    JUCE_DECLARE_NON_COPYABLE (ConnectorLock)
};

} // namespace Quorvane
