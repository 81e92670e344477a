#pragma once

// The two-mode lock of a connector. Processing mode is shared: any number of threads may
// run a connector's chains at once. Structure mode (changing children or the parent) is
// taken only while no other thread holds the lock, and keeps other threads out until it
// ends. A thread inside the lock may enter it again in either mode; entering structure
// mode then still waits until every other thread has left. While a structure change waits,
// threads not yet inside hold back for a spell, so steady processing cannot keep it out for
// ever; a thread that asks for structure mode from inside is not among those a spell waits
// for, since it leaves only after it has got in. A spell is counted for the change, not for
// each thread that arrives: a serial consumer such as the router, which enters and leaves once
// per message, loses about one spell, not one for each message, when a thread inside stays
// longer than a spell. Threads never hold back for
// good, because a thread inside another connector's lock may be what the change is waiting for.
// Waiting threads give the processor up between attempts (yieldWhileSpinning). Any thread.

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
        thread is inside. */
    void enter (Mode mode) noexcept;

    /** As enter, but gives up at once when the lock cannot be entered; it does not hold back
        for a waiting structure change. */
    bool tryEnter (Mode mode) noexcept;

    /** Leaves the calling thread's latest entry. */
    void exit() noexcept;

    Mode getMode() const noexcept;
    int getHolderCount() const noexcept { return count.load(); }

    /** Whether the calling thread is inside the lock. */
    bool isEnteredByCurrentThread() const noexcept;

    /** Whether a thread waits to enter in structure mode; a snapshot. */
    bool isStructureChangeWaiting() const noexcept;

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
    /** The entries of one thread inside the lock. */
    struct Holder
    {
        juce::Thread::ThreadID thread = nullptr;
        int depth = 0;
        int structureFrom = 0;          // entry depth at which this thread took structure mode; 0: none
        bool awaitedBySpell = false;    // inside when the current hold-back spell began
        bool waitsForStructure = false; // inside, and waiting to take structure mode
    };

    enum class Courtesy
    {
        none,
        letStructureFirst
    };

    bool tryEnter (Mode mode, Courtesy courtesy) noexcept;
    void enterForStructure() noexcept;
    void enterForProcessing() noexcept;
    void startWaitingForStructure() noexcept;
    void stopWaitingForStructure() noexcept;
    void beginHoldBackSpell() noexcept;
    bool isHoldingBack() const noexcept;
    void leftWhileStructureWaits (Holder& holder) noexcept;

    Holder* findHolder (juce::Thread::ThreadID thread) noexcept;
    Holder* findFreeHolder() noexcept;

    RealtimeSpinLock stateLock;
    std::array<Holder, maxThreads> holders{};
    int usedHolders = 0; // holders past this one are free: a lone thread looks at one entry
    bool structureHeld = false;
    int structureWaiters = 0;
    double holdBackEndsMs = 0.0; // threads arriving to process hold back until then
    int awaitedBySpell = 0;      // holders inside when the spell began that have not left yet
    std::atomic<int> count{ 0 };

    JUCE_DECLARE_NON_COPYABLE (ConnectorLock)
};

} // namespace Quorvane
