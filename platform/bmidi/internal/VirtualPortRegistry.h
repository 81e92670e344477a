#pragma once

// The stand-in kit itself: every virtual port of the process, per application id, and the
// receive thread that hands packets written into destinations to the ports' callbacks.
// A process-wide singleton that is never destroyed, so sends and callbacks that run while the
// process ends still find valid memory. Internal to platform_bmidi.

#include "Bmidi.h"
#include "BmidiEndpoints.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace Bmidi::detail
{

/** One virtual source: fans each emitted packet out to its readers on the sending thread. */
class VirtualSource
{
public:
    VirtualSource (juce::String sourceName, juce::String sourceIdentifier);

    void emit (const juce::uint8* data, int numBytes);

    int addReader (SourceReader reader);
    void removeReader (int readerId);

    const juce::String name;
    const juce::String identifier;
    std::atomic<bool> alive { true };

private:
    // Held while readers run, so removing a reader waits for it to finish. Recursive because a
    // reader may send into a port whose source it reads (a feedback loop); see emit().
    std::recursive_mutex readersLock;
    std::vector<std::pair<int, SourceReader>> readers;
    int nextReaderId = 1;
};

struct VirtualDestination
{
    juce::String name;
    juce::String identifier;
};

struct VirtualPort
{
    juce::String sourceName;
    juce::String destinationName;
    std::shared_ptr<VirtualSource> source;
    std::unique_ptr<VirtualDestination> destination;
    BMIDI_HANDLE_TYPE* handle = nullptr;

    juce::String getName() const { return sourceName.isNotEmpty() ? sourceName : destinationName; }
};

class VirtualPortRegistry
{
public:
    static VirtualPortRegistry& getInstance();

    // The kit calls (see Bmidi.h).
    int getPortCount (const juce::String& appId);
    int getPortInfo (const juce::String& appId, int index, BmidiPortInfo& info);
    int getPortIndexByName (const juce::String& appId, const juce::String& name);
    int addPort (const juce::String& appId, const juce::String& sourceName, const juce::String& destinationName, int* newIndex);
    int removePort (const juce::String& appId, int index);
    int connect (const juce::String& appId, int index, int mode, BmidiReceiveCallback callback, void* userData, BMIDI_HANDLE_TYPE** handle);
    int disconnect (BMIDI_HANDLE_TYPE* handle, int mode);
    int send (BMIDI_HANDLE_TYPE* handle, const unsigned char* data, int length);

    // Endpoints (see BmidiEndpoints.h).
    juce::Array<EndpointInfo> getEndpoints (bool sources);
    std::shared_ptr<VirtualSource> findSource (const juce::String& identifierOrName);
    bool writeToDestination (const juce::String& identifierOrName, const void* data, int numBytes);

    // Test hooks (see BmidiTestHooks.h).
    void reset();
    void setAddFailure (const juce::String& name);
    void setConnectFailure (const juce::String& name);
    void clearFailures();
    juce::StringArray getCallLog();
    void clearCallLog();
    juce::StringArray getApplicationIdsUsed();
    juce::int64 getSendCount() const { return sendCount.load(); }
    juce::int64 getEmittedSendCount() const { return emittedSendCount.load(); }
    bool waitUntilDelivered (int timeoutMs);
    void delaySends (int ms) { sendDelayMs.store (ms, std::memory_order_relaxed); }

private:
    VirtualPortRegistry() = default;

    struct PendingPacket
    {
        BMIDI_HANDLE_TYPE* handle;
        size_t offset;
        int size;
    };

    std::vector<std::unique_ptr<VirtualPort>>* findPorts (const juce::String& appId);
    VirtualPort* findPort (const juce::String& appId, int index);
    int findIndexByName (const juce::String& appId, const juce::String& name);

    // The port whose endpoint (source or destination) has this identifier, else the first
    // whose endpoint has this name, across every application id.
    template <typename EndpointPointer>
    VirtualPort* findPortByEndpoint (EndpointPointer VirtualPort::*endpoint, const juce::String& identifierOrName);
    BMIDI_HANDLE_TYPE* internHandle (const juce::String& appId, const juce::String& name);
    void noteCall (const juce::String& appId, const juce::String& entry, int result);
    static void waitUntilQuiet (BMIDI_HANDLE_TYPE* handle);
    void closeHandleLocked (BMIDI_HANDLE_TYPE* handle, int mode, bool& wasOpen);

    void startDeliveryThreadIfNeeded();
    void deliveryLoop();
    void deliver (BMIDI_HANDLE_TYPE* handle, const juce::uint8* data, int size);

    std::mutex lock; // guards everything below up to the queue
    std::map<juce::String, std::vector<std::unique_ptr<VirtualPort>>> portsByApp;
    std::map<juce::String, std::unique_ptr<BMIDI_HANDLE_TYPE>> handlesByKey; // never shrinks
    std::set<const BMIDI_HANDLE_TYPE*> knownHandles;
    juce::int64 nextEndpointNumber = 1;
    // Plain arrays: this object is never destroyed, and StringArray would be reported as leaked.
    juce::Array<juce::String> callLog, appIdsUsed, failingAdds, failingConnects;

    std::mutex queueLock; // guards the pending packets
    std::condition_variable queueCondition;
    std::vector<juce::uint8> pendingBytes;
    std::vector<PendingPacket> pendingPackets;
    alignas (64) std::atomic<bool> hasPending { false };
    alignas (64) std::atomic<juce::int64> packetsWritten { 0 };
    alignas (64) std::atomic<juce::int64> packetsDelivered { 0 };
    std::once_flag deliveryThreadStarted;

    alignas (64) std::atomic<juce::int64> sendCount { 0 };
    std::atomic<juce::int64> emittedSendCount { 0 };
    std::atomic<int> sendDelayMs { 0 };
};

} // namespace Bmidi::detail

/** The kit's port handle. Interned per application id and port name and never freed, so a
    stale handle stays safe to send through; it then refers to the port of the same name. */
struct BMIDI_HANDLE_TYPE
{
    // Sending: read lock-free by BMIDI_Send; closed ports clear sendOpen, then wait for
    // activeSends to drain before their source goes away.
    std::atomic<bool> sendOpen { false };
    std::atomic<int> activeSends { 0 };
    std::atomic<Bmidi::detail::VirtualSource*> source { nullptr };

    // Receiving: changed under the registry lock, read lock-free by the receive thread. The
    // callback and its user data change together, so they are published through a sequence
    // count; closers clear receiveOpen, then wait for activeReceives to drain.
    std::atomic<bool> receiveOpen { false };
    std::atomic<unsigned> receiveSequence { 0 };
    std::atomic<BmidiReceiveCallback> callback { nullptr };
    std::atomic<void*> userData { nullptr };
    std::atomic<int> activeReceives { 0 };

    void setReceiver (BmidiReceiveCallback newCallback, void* newUserData) noexcept
    {
        const auto sequence = receiveSequence.load (std::memory_order_relaxed);
        receiveSequence.store (sequence + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);
        callback.store (newCallback, std::memory_order_relaxed);
        userData.store (newUserData, std::memory_order_relaxed);
        receiveSequence.store (sequence + 2, std::memory_order_release);
    }

    std::pair<BmidiReceiveCallback, void*> getReceiver() const noexcept
    {
        for (;;)
        {
            const auto before = receiveSequence.load (std::memory_order_acquire);

            if ((before & 1) == 0)
            {
                auto* c = callback.load (std::memory_order_relaxed);
                auto* u = userData.load (std::memory_order_relaxed);
                std::atomic_thread_fence (std::memory_order_acquire);

                if (receiveSequence.load (std::memory_order_relaxed) == before)
                    return { c, u };
            }

            std::this_thread::yield();
        }
    }

    juce::String name; // the port name it was interned for
};
