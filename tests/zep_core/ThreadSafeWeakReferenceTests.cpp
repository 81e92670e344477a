/*
 * Tests a weak reference whose referent clears its master in its own destructor. A ScopedAccess
 * registers on a shared record; clearing waits for registered accesses to end and refuses any that
 * arrive after it has begun. The four tests cover several cases: destruction blocking on an access
 * in progress, a late access being refused without holding up clearing, a record outliving its
 * referent in the cleared state, and four threads racing copies and accesses against destruction.
 */
#include "ThreadSafeWeakReference.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
struct Referent
{
    // The master is cleared before `alive` turns false. An access still registered therefore sees
    // `alive` as true until clearing has returned, and the tests read `alive` inside accesses to
    // catch a referent destroyed beneath them.
    ~Referent()
    {
        masterReference.clear();
        alive = false;
    }

    std::atomic<bool> alive{ true };
    Quorvane::ThreadSafeWeakReference<Referent>::Master masterReference;
};

using Ref = Quorvane::ThreadSafeWeakReference<Referent>;
using Clock = std::chrono::steady_clock;

// Spins with yield rather than sleeping, so the waiting thread moves on as soon as the other
// thread sets the flag.
void waitFor (const std::atomic<bool>& flag)
{
    while (!flag.load())
        std::this_thread::yield();
}
} // namespace

TEST (ThreadSafeWeakReference, DestructionWaitsForAnAccessInProgress)
{
    auto referent = std::make_unique<Referent>();
    Ref ref (referent.get());
    std::atomic<bool> accessing{ false }, registered{ false }, released{ false };

    // The worker only records what it saw: a failed check inside it must fail the test, not
    // leave the main thread waiting for a flag that never comes.
    std::thread user ([&]
                      {
                          Ref::ScopedAccess access (ref);
                          registered = access.isRegistered();
                          accessing = true;

                          if (! registered)
                              return;

                          // Keeps the access open while the main thread destroys the referent. The
                          // elapsed time of more than 50 ms checked below shows that reset()
                          // blocked on this access.
                          std::this_thread::sleep_for (std::chrono::milliseconds (100));
                          EXPECT_TRUE (access->alive.load());
                          released = true; });

    waitFor (accessing);

    if (!registered)
    {
        user.join();
        FAIL() << "the access did not register while the referent was alive";
    }

    // Times only the destruction. Joining comes after it, so the elapsed time measures how long
    // reset() waited for the access.
    const auto start = Clock::now();
    referent.reset();
    const auto elapsed = Clock::now() - start;
    user.join();

    EXPECT_TRUE (released.load()) << "destruction returned before the access ended";
    EXPECT_GT (elapsed, std::chrono::milliseconds (50));
}

TEST (ThreadSafeWeakReference, AnAccessAfterClearingHasBegunIsRefusedAndDoesNotDelayIt)
{
    auto referent = std::make_unique<Referent>();
    Ref ref (referent.get());
    std::atomic<bool> accessing{ false }, release{ false }, lateAccessRegistered{ true };

    std::thread holder ([&]
                        {
                            Ref::ScopedAccess access (ref);
                            accessing = true;
                            waitFor (release); });
    waitFor (accessing);

    std::thread destroyer ([&]
                           { referent.reset(); });

    // Spins until clearing has begun while `holder` still keeps its access open. The late access
    // below then falls between the start and the end of clearing.
    while (!ref.getSharedPointer()->cleared.load())
        std::this_thread::yield();

    {
        // The destroyer thread is still blocked on `holder` here. The late access must come back
        // unregistered and empty at once, or this thread would never reach `release` and the test
        // would hang.
        Ref::ScopedAccess late (ref);
        lateAccessRegistered = late.isRegistered();
        EXPECT_EQ (late.get(), nullptr);
    }

    release = true;
    holder.join();
    destroyer.join();

    EXPECT_FALSE (lateAccessRegistered.load());
    // Once every access has ended, the count is back at zero. This shows the refused late access
    // left no registration behind for the destroyer to wait on.
    EXPECT_EQ (ref.getSharedPointer()->accessCount.load(), 0);
}

TEST (ThreadSafeWeakReference, AReferenceOutlivingItsReferentKeepsAClearedRecord)
{
    Ref ref;
    {
        Referent neverReferenced; // destroyed without a record: nothing to wait for
    }
    {
        Referent referent;
        // The assignment hands the reference a record created for this referent. The referent's
        // destructor clears that record at the end of the block, but the record stays alive
        // through `ref`.
        ref = Ref (&referent);
        EXPECT_EQ (ref.get(), &referent);
        EXPECT_FALSE (ref.wasObjectDeleted());
    }

    auto* record = ref.getSharedPointer();
    ASSERT_NE (record, nullptr);
    // After clearing, the record's owner is null and it is marked cleared. An access made through
    // this reference is refused rather than handed a dangling pointer.
    EXPECT_EQ (record->owner.load(), nullptr);
    EXPECT_TRUE (record->cleared.load());
    EXPECT_EQ (record->getReferenceCount(), 1) << "only the surviving reference holds the record";
    EXPECT_TRUE (ref.wasObjectDeleted());
    EXPECT_FALSE (Ref::ScopedAccess (ref).isRegistered());
}

TEST (ThreadSafeWeakReference, NoRegisteredAccessEverSeesADestroyedReferent)
{
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        auto referent = std::make_unique<Referent>();
        const Ref ref (referent.get());
        std::atomic<bool> stop{ false };
        std::atomic<int> badAccesses{ 0 }, started{ 0 };

        std::vector<std::thread> users;
        for (int t = 0; t < 4; ++t)
            users.emplace_back ([&]
                                {
                                    ++started;
                                    while (! stop.load())
                                    {
                                        // Each round copies the reference as well as accessing it.
                                        // Copying the shared record therefore races with clearing
                                        // too, not just with registration.
                                        Ref copy (ref);
                                        Ref::ScopedAccess access (copy);
                                        // An access that is refused converts to false and is
                                        // skipped. Only a registered access that finds `alive`
                                        // false counts as bad.
                                        if (access && ! access->alive.load())
                                            ++badAccesses;
                                    } });

        // Waits until all four users are inside their loops, so the destruction below overlaps
        // their accesses instead of coming before them.
        while (started.load() < 4)
            std::this_thread::yield();

        referent.reset();
        stop = true;
        for (auto& u : users)
            u.join();

        EXPECT_EQ (badAccesses.load(), 0);
    }
}
