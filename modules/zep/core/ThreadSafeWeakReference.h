/*
    ThreadSafeWeakReference: a weak reference that another thread may use for a while with the
    guarantee that the referent is not destroyed meanwhile. Destroying the referent waits,
    yielding, until every use in progress (ScopedAccess) has ended.

    The referent keeps a `Master masterReference` member and calls masterReference.clear() at
    the start of its destructor, before any of its members go. Any thread may make, copy and
    destroy references and accesses; a thread must never destroy a referent while it holds an
    access to it itself.

        struct Worker
        {
            ~Worker() { masterReference.clear(); }
            Quorvane::ThreadSafeWeakReference<Worker>::Master masterReference;
        };

        Quorvane::ThreadSafeWeakReference<Worker> ref (worker);
        if (Quorvane::ThreadSafeWeakReference<Worker>::ScopedAccess access (ref); access)
            access->doSomething();
*/

#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <thread>

namespace Quorvane
{
template <class ObjectType, class ReferenceCountingType = juce::ReferenceCountedObject>
class ThreadSafeWeakReference
{
public:
    /** The record that the referent and all its weak references share. */
    class SharedPointer : public ReferenceCountingType
    {
    public:
        explicit SharedPointer (ObjectType* object) noexcept
            : owner (object) {}

        std::atomic<ObjectType*> owner;
        std::atomic<int> accessCount{ 0 };
        std::atomic<bool> cleared{ false };

    private:
        JUCE_DECLARE_NON_COPYABLE (SharedPointer)
    };

    using SharedRef = juce::ReferenceCountedObjectPtr<SharedPointer>;

    /** Kept by the referent; creates the shared record on first use. */
    class Master
    {
    public:
        Master() = default;

        /** A referent that forgot to clear is cleared here, late but still safely for the
            references: they see it gone. */
        ~Master() { clear(); }

        SharedRef getSharedPointer (ObjectType* object)
        {
            const juce::SpinLock::ScopedLockType sl (lock);

            if (sharedPointer == nullptr)
            {
                sharedPointer = new SharedPointer (object);

                // A reference made while the referent is already being destroyed must not
                // see it alive.
                if (hasBeenCleared)
                {
                    sharedPointer->cleared = true;
                    sharedPointer->owner = nullptr;
                }
            }

            return sharedPointer;
        }

        /** Call at the start of the referent's destructor: no new access can begin afterwards,
            and it returns once every access in progress has ended. */
        void clear()
        {
            SharedRef record;

            {
                const juce::SpinLock::ScopedLockType sl (lock);
                hasBeenCleared = true;
                record = std::move (sharedPointer);
                sharedPointer = nullptr;
            }

            if (record == nullptr)
                return;

            record->cleared = true;

            while (record->accessCount.load() > 0)
                std::this_thread::yield();

            record->owner = nullptr;
        }

    private:
        juce::SpinLock lock;
        SharedRef sharedPointer;
        bool hasBeenCleared = false;

        JUCE_DECLARE_NON_COPYABLE (Master)
    };

    /** One use of the referent. When registered, the referent stays alive until this ends. */
    class ScopedAccess
    {
    public:
        explicit ScopedAccess (const ThreadSafeWeakReference& referenceToUse) noexcept
            : record (referenceToUse.holder)
        {
            if (record == nullptr)
                return;

            // Counting first and testing `cleared` afterwards makes the pair act as one step
            // against clear(), which sets `cleared` first and then waits for the count.
            ++record->accessCount;

            if (record->cleared.load())
            {
                --record->accessCount;
                return;
            }

            registered = true;
        }

        ~ScopedAccess()
        {
            if (registered)
                --record->accessCount;
        }

        bool isRegistered() const noexcept { return registered; }
        explicit operator bool() const noexcept { return registered; }

        /** The referent while registered, otherwise null. */
        ObjectType* get() const noexcept { return registered ? record->owner.load() : nullptr; }
        ObjectType* operator->() const noexcept { return get(); }

    private:
        // The record itself, not the reference: the count must go back to the record it was
        // taken on even when the reference is re-assigned while the access lasts.
        SharedRef record;
        bool registered = false;

        JUCE_DECLARE_NON_COPYABLE (ScopedAccess)
    };

    //==============================================================================
    ThreadSafeWeakReference() = default;

    ThreadSafeWeakReference (ObjectType* object)
        : holder (object != nullptr ? object->masterReference.getSharedPointer (object) : nullptr)
    {
    }

    ThreadSafeWeakReference (const ThreadSafeWeakReference&) = default;
    ThreadSafeWeakReference& operator= (const ThreadSafeWeakReference&) = default;

    /** The referent's address, or null once it is gone; use a ScopedAccess to keep it alive. */
    ObjectType* get() const noexcept { return holder != nullptr ? holder->owner.load() : nullptr; }

    bool wasObjectDeleted() const noexcept { return holder != nullptr && holder->cleared.load(); }

    /** The shared record, or null for a reference made from nothing. */
    SharedPointer* getSharedPointer() const noexcept { return holder.get(); }

private:
    SharedRef holder;
};
} // namespace Quorvane
