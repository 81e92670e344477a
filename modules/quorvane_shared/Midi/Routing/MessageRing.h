#pragma once

// The fixed ring of slots through which any number of producer threads hand elements to
// one consumer thread (the router). A producer claims a slot under a short spin lock,
// fills it outside the lock and publishes it with the slot's state; the consumer reads
// slots in order and stops at the first one not yet published. Slot storage is committed
// lazily, so a ring that has carried few elements costs little resident memory.

#include "LazyMemoryBlock.h"
#include "SpinWaiting.h"

#include <atomic>
#include <memory>
#include <new>
#include <utility>

namespace Quorvane
{

class MidiRouterTestHooks;

template <typename Element>
class MessageRing
{
public:
    /** numSlots must be a power of two. */
    explicit MessageRing (int numSlotsToUse)
        : numSlots (numSlotsToUse),
          indexMask (numSlotsToUse - 1),
          storage ((size_t) numSlotsToUse * sizeof (Element)),
          states (new std::atomic<juce::uint8>[(size_t) numSlotsToUse])
    {
        jassert (juce::isPowerOfTwo (numSlots));

        for (int i = 0; i < numSlots; ++i)
            states[(size_t) i].store (freeSlot, std::memory_order_relaxed);
    }

    ~MessageRing()
    {
        for (int i = 0; i < numSlots; ++i)
            if (states[(size_t) i].load() != freeSlot)
                slot (i)->~Element();
    }

    /** Any thread: claims the next slot and copies the element into it. Returns false,
        and leaves the ring as it was, when that slot has not been drained yet; the write
        position then stays on it, so nothing written later can overtake the gap. Calls
        wakeConsumer after publishing when the consumer has gone to sleep (see
        prepareToSleep). */
    template <typename WakeConsumer>
    bool push (const Element& element, WakeConsumer&& wakeConsumer)
    {
        int claimed = 0;
        bool consumerSleeps = false;

        {
            const RealtimeSpinLock::ScopedLockType sl (ringLock);
            claimed = writeIndex.load (std::memory_order_relaxed);

            if (!storage.isValid() || states[(size_t) claimed].load (std::memory_order_acquire) != freeSlot)
                return false;

            states[(size_t) claimed].store (writingSlot, std::memory_order_relaxed);
            writeIndex.store ((claimed + 1) & indexMask, std::memory_order_relaxed);
            consumerSleeps = consumerAsleep.load (std::memory_order_relaxed);
        }

        new (slot (claimed)) Element (element);
        states[(size_t) claimed].store (fullSlot, std::memory_order_release);

        if (consumerSleeps)
            wakeConsumer();

        return true;
    }

    /** Consumer thread, before it sleeps: false when an element has been claimed, otherwise
        marks the consumer as asleep and returns true. Taken under the producers' own lock, so
        a producer either sees the mark and wakes the consumer, or its element is seen here:
        the posting path pays for the wake-up only while the consumer really sleeps. */
    bool prepareToSleep()
    {
        const RealtimeSpinLock::ScopedLockType sl (ringLock);

        if (states[(size_t) readIndex.load (std::memory_order_relaxed)].load (std::memory_order_acquire) != freeSlot)
            return false;

        consumerAsleep.store (true, std::memory_order_relaxed);
        return true;
    }

    /** Consumer thread, once awake again. A producer that still saw the mark wakes it once
        more for nothing, which costs a loop and nothing else. */
    void finishSleeping() noexcept
    {
        consumerAsleep.store (false, std::memory_order_relaxed);
    }

    /** Consumer thread: the element at the read position once its producer has published
        it, or nullptr. */
    Element* front() noexcept
    {
        const auto index = readIndex.load (std::memory_order_relaxed);
        return states[(size_t) index].load (std::memory_order_acquire) == fullSlot ? slot (index) : nullptr;
    }

    /** Consumer thread: destroys the element at the read position and moves on. */
    void popFront() noexcept
    {
        const auto index = readIndex.load (std::memory_order_relaxed);
        jassert (states[(size_t) index].load() == fullSlot);
        slot (index)->~Element();
        states[(size_t) index].store (freeSlot, std::memory_order_release);
        readIndex.store ((index + 1) & indexMask, std::memory_order_release);
    }

    /** Calls fn with every element handed over but not yet consumed, oldest first; waits for
        a producer that is still filling its slot. An element claimed after the call has read
        the write position is not included. The caller keeps the consumer out meanwhile;
        fn may change an element but not remove it. */
    template <typename Fn>
    void forEachWaiting (Fn&& fn)
    {
        const auto first = readIndex.load (std::memory_order_acquire);
        int numClaimed = 0;

        {
            // Under the producers' lock: one that claims a slot after this comes after it in the
            // lock's order, and sees what the caller did before the call.
            const RealtimeSpinLock::ScopedLockType sl (ringLock);
            numClaimed = (writeIndex.load (std::memory_order_relaxed) - first) & indexMask;

            // Equal indices mean empty or completely full; a full ring's first slot is occupied.
            if (numClaimed == 0 && states[(size_t) first].load (std::memory_order_acquire) != freeSlot)
                numClaimed = numSlots;
        }

        for (int i = 0; i < numClaimed; ++i)
        {
            const auto index = (first + i) & indexMask;
            auto& state = states[(size_t) index];

            while (state.load (std::memory_order_acquire) == writingSlot)
                yieldWhileSpinning();

            if (state.load (std::memory_order_acquire) == fullSlot)
                fn (*slot (index));
        }
    }

    /** Any thread: a snapshot of whether the slot at the read position is claimed or full,
        i.e. whether an element is on its way to the consumer. */
    bool isOccupiedAtReadPosition() const noexcept
    {
        return states[(size_t) readIndex.load (std::memory_order_acquire)].load (std::memory_order_acquire) != freeSlot;
    }

    int getReadIndex() const noexcept { return readIndex.load(); }
    int getWriteIndex() const noexcept { return writeIndex.load(); }
    int getNumSlots() const noexcept { return numSlots; }

private:
    friend class MidiRouterTestHooks;

    enum : juce::uint8
    {
        freeSlot = 0,
        writingSlot = 1,
        fullSlot = 2
    };

    Element* slot (int index) const noexcept { return static_cast<Element*> (storage.getData()) + index; }

    const int numSlots;
    const int indexMask;
    LazyMemoryBlock storage;
    std::unique_ptr<std::atomic<juce::uint8>[]> states;
    RealtimeSpinLock ringLock;
    std::atomic<int> writeIndex{ 0 };
    std::atomic<int> readIndex{ 0 };
    std::atomic<bool> consumerAsleep{ false };

    JUCE_DECLARE_NON_COPYABLE (MessageRing)
};

} // namespace Quorvane
