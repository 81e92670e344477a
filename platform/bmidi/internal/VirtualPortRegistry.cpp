/*
 * Implements the port registry: per-application lists of VirtualPort entries under one mutex,
 * interned handles the registry never frees, reader lists on each VirtualSource, and a detached
 * delivery thread for packets written into destinations. Sends and deliveries bypass the registry
 * mutex. Each one first raises a counter on the handle and then checks an atomic open flag, while
 * a closer clears the flag under the mutex and, outside it, spins until the counter is back to
 * zero. The test controls (failure lists, call log, counters, send delay) live on the same object
 * and use the same mutex, apart from the atomic counters.
 */
#include "VirtualPortRegistry.h"

namespace Bmidi::detail
{

namespace
{
// Lets a close from inside a send or a receive callback skip waiting for itself.
thread_local const BMIDI_HANDLE_TYPE* handleBeingSentOn = nullptr;
// Set only on the delivery thread, so waitUntilQuiet called from a receive callback does not wait
// on activeReceives, which that callback itself keeps above zero.
thread_local bool onDeliveryThread = false;

juce::String makeHandleKey (const juce::String& appId, const juce::String& name)
{
    // The NUL separator keeps keys apart where plain joining would collide, as for app "ab" with
    // port "c" and app "a" with port "bc".
    return appId + juce::String::charToString (0) + name;
}

juce::String describeResult (int result)
{
    return result == bmidiOk ? juce::String() : juce::String (" failed");
}
} // namespace

//==============================================================================
VirtualSource::VirtualSource (juce::String sourceName, juce::String sourceIdentifier)
    : name (std::move (sourceName)), identifier (std::move (sourceIdentifier))
{
}

void VirtualSource::emit (const juce::uint8* data, int numBytes)
{
    // A reader that feeds a source back into itself would recurse without end; a real driver
    // would flood instead. Packets nested deeper than this are dropped.
    static constexpr int maxNesting = 4;
    // Counts nested emits on this thread only. The first four levels call readers, and a fifth,
    // reached when nesting is already 4, returns at once.
    thread_local int nesting = 0;

    if (nesting >= maxNesting)
        return;

    ++nesting;

    {
        // A recursive mutex because a reader may emit on the same source again from inside this
        // loop. Holding it across reader calls is what makes removeReader wait for a running
        // reader.
        const std::lock_guard<std::recursive_mutex> guard (readersLock);

        for (auto& reader : readers)
            reader.second (data, numBytes);
    }

    --nesting;
}

int VirtualSource::addReader (SourceReader reader)
{
    const std::lock_guard<std::recursive_mutex> guard (readersLock);
    // Ids only grow, so a removed reader's id is never handed out again and removeReader cannot
    // drop a newer reader.
    const auto id = nextReaderId++;
    readers.emplace_back (id, std::move (reader));
    return id;
}

void VirtualSource::removeReader (int readerId)
{
    const std::lock_guard<std::recursive_mutex> guard (readersLock);
    readers.erase (std::remove_if (readers.begin(), readers.end(), [readerId] (auto& r) { return r.first == readerId; }),
                   readers.end());
}

//==============================================================================
VirtualPortRegistry& VirtualPortRegistry::getInstance()
{
    // Deliberately never destroyed: MIDI threads may still send while static objects die.
    static auto* instance = new VirtualPortRegistry();
    return *instance;
}

std::vector<std::unique_ptr<VirtualPort>>* VirtualPortRegistry::findPorts (const juce::String& appId)
{
    const auto found = portsByApp.find (appId);
    // Returns null rather than creating an entry, so queries do not add application ids to
    // portsByApp.
    return found == portsByApp.end() ? nullptr : &found->second;
}

VirtualPort* VirtualPortRegistry::findPort (const juce::String& appId, int index)
{
    auto* ports = findPorts (appId);

    // Unknown ids and negative or too-large indices all give null, which callers turn into
    // bmidiErrorNoSuchPort.
    if (ports == nullptr || index < 0 || index >= (int) ports->size())
        return nullptr;

    return (*ports)[(size_t) index].get();
}

int VirtualPortRegistry::findIndexByName (const juce::String& appId, const juce::String& name)
{
    // Linear scan by getName in index order; the first match wins.
    if (auto* ports = findPorts (appId))
        for (size_t i = 0; i < ports->size(); ++i)
            if ((*ports)[i]->getName() == name)
                return (int) i;

    return -1;
}

BMIDI_HANDLE_TYPE* VirtualPortRegistry::internHandle (const juce::String& appId, const juce::String& name)
{
    // operator[] creates an empty slot on first use. An existing slot is reused, so removing a
    // port and adding one of the same name under the same id gives back the same handle pointer.
    auto& slot = handlesByKey[makeHandleKey (appId, name)];

    if (slot == nullptr)
    {
        slot = std::make_unique<BMIDI_HANDLE_TYPE>();
        slot->name = name;
        // knownHandles is what disconnect checks to reject pointers the registry never created.
        knownHandles.insert (slot.get());
    }

    return slot.get();
}

void VirtualPortRegistry::noteCall (const juce::String& appId, const juce::String& entry, int result)
{
    // Every call records its id, queries included; an empty entry marks a query, which is not
    // added to the call log.
    appIdsUsed.addIfNotAlreadyThere (appId);

    if (entry.isNotEmpty())
        callLog.add (entry + describeResult (result));
}

//==============================================================================
int VirtualPortRegistry::getPortCount (const juce::String& appId)
{
    const std::lock_guard<std::mutex> guard (lock);
    noteCall (appId, {}, bmidiOk);
    auto* ports = findPorts (appId);
    return ports == nullptr ? 0 : (int) ports->size();
}

int VirtualPortRegistry::getPortInfo (const juce::String& appId, int index, BmidiPortInfo& info)
{
    const std::lock_guard<std::mutex> guard (lock);
    noteCall (appId, {}, bmidiOk);
    auto* port = findPort (appId, index);

    if (port == nullptr)
        return bmidiErrorNoSuchPort;

    // A port with both sides gives 3; one with only a destination gives 2.
    info.sides = (port->source != nullptr ? 1 : 0) + (port->destination != nullptr ? 2 : 0);
    info.sourceName = port->sourceName;
    info.destinationName = port->destinationName;
    return bmidiOk;
}

int VirtualPortRegistry::getPortIndexByName (const juce::String& appId, const juce::String& name)
{
    const std::lock_guard<std::mutex> guard (lock);
    noteCall (appId, {}, bmidiOk);
    return name.isEmpty() ? -1 : findIndexByName (appId, name);
}

int VirtualPortRegistry::addPort (const juce::String& appId,
                                  const juce::String& sourceName,
                                  const juce::String& destinationName,
                                  int* newIndex)
{
    const std::lock_guard<std::mutex> guard (lock);
    // Built before validation so every outcome, an invalid argument included, is logged with the
    // names given.
    const auto entry = "AddPort(" + sourceName + "|" + destinationName + ")";

    auto fail = [&] (int result)
    {
        noteCall (appId, entry, result);
        return result;
    };

    if (appId.isEmpty() || (sourceName.isEmpty() && destinationName.isEmpty()))
        return fail (bmidiErrorInvalidArgument);

    // Checked before the duplicate test, so a forced failure wins over bmidiErrorPortExists.
    if ((sourceName.isNotEmpty() && failingAdds.contains (sourceName))
        || (destinationName.isNotEmpty() && failingAdds.contains (destinationName)))
        return fail (bmidiErrorFailed);

    auto port = std::make_unique<VirtualPort>();
    port->sourceName = sourceName;
    port->destinationName = destinationName;

    // Duplicates are judged by getName within this appId only; the same name under another id is
    // accepted.
    if (findIndexByName (appId, port->getName()) >= 0)
        return fail (bmidiErrorPortExists);

    // Each endpoint takes the next number, so a port with both sides uses two: counter 7 gives
    // bmidi-source-7 and bmidi-destination-8. Reset leaves the counter alone, so identifiers are
    // never reused.
    if (sourceName.isNotEmpty())
        port->source = std::make_shared<VirtualSource> (sourceName, "bmidi-source-" + juce::String (nextEndpointNumber++));

    if (destinationName.isNotEmpty())
        port->destination.reset (new VirtualDestination { destinationName,
                                                          "bmidi-destination-" + juce::String (nextEndpointNumber++) });

    // A re-added name gets the interned handle back, with the open flags that were cleared at
    // removal.
    port->handle = internHandle (appId, port->getName());

    auto& ports = portsByApp[appId];
    ports.push_back (std::move (port));

    if (newIndex != nullptr)
        *newIndex = (int) ports.size() - 1;

    noteCall (appId, entry, bmidiOk);
    return bmidiOk;
}

void VirtualPortRegistry::closeHandleLocked (BMIDI_HANDLE_TYPE* handle, int mode, bool& wasOpen)
{
    // wasOpen is only ever set to true here, so callers start it at false. sendOpen is cleared
    // first, and a sender that then loads a null source emits nothing.
    if ((mode & bmidiModeSend) != 0 && handle->sendOpen.load())
    {
        wasOpen = true;
        handle->sendOpen.store (false);
        handle->source.store (nullptr);
    }

    if ((mode & bmidiModeReceive) != 0 && handle->receiveOpen.load())
    {
        wasOpen = true;
        // The receiver and user data stay in place; deliver reads them only while receiveOpen is
        // set.
        handle->receiveOpen.store (false);
    }
}

void VirtualPortRegistry::waitUntilQuiet (BMIDI_HANDLE_TYPE* handle)
{
    // A sender that saw sendOpen before it was cleared finishes quickly (it only copies bytes
    // to readers); wait for it so that the source it holds outlives it.
    if (handleBeingSentOn != handle)
        while (handle->activeSends.load() != 0)
            std::this_thread::yield();

    // This wait is skipped on the delivery thread for every handle, not only the one whose
    // callback is running.
    if (! onDeliveryThread)
        while (handle->activeReceives.load() != 0)
            std::this_thread::yield();
}

int VirtualPortRegistry::removePort (const juce::String& appId, int index)
{
    // Holds the removed port outside the lock so its source and destination live until
    // waitUntilQuiet returns.
    std::unique_ptr<VirtualPort> removed;

    {
        const std::lock_guard<std::mutex> guard (lock);
        auto* ports = findPorts (appId);
        auto* port = findPort (appId, index);

        if (port == nullptr)
        {
            noteCall (appId, "RemovePort(#" + juce::String (index) + ")", bmidiErrorNoSuchPort);
            return bmidiErrorNoSuchPort;
        }

        bool wasOpen = false;
        closeHandleLocked (port->handle, bmidiModeSendAndReceive, wasOpen);
        noteCall (appId, "RemovePort(" + port->getName() + ")", bmidiOk);

        // Taking ownership before erase keeps the port alive; the ports after it shift down by one
        // index.
        removed = std::move ((*ports)[(size_t) index]);
        ports->erase (ports->begin() + index);

        if (removed->source != nullptr)
            removed->source->alive.store (false);
    }

    // Waits without the mutex, so a sender or callback that calls back into the registry does not
    // block against this thread.
    waitUntilQuiet (removed->handle);
    return bmidiOk;
}

int VirtualPortRegistry::connect (const juce::String& appId,
                                  int index,
                                  int mode,
                                  BmidiReceiveCallback callback,
                                  void* userData,
                                  BMIDI_HANDLE_TYPE** handle)
{
    const std::lock_guard<std::mutex> guard (lock);
    auto* port = findPort (appId, index);

    // A missing port is reported first, so a bad index with a null handle pointer gives
    // bmidiErrorNoSuchPort.
    if (port == nullptr || handle == nullptr)
    {
        const auto result = port == nullptr ? bmidiErrorNoSuchPort : bmidiErrorInvalidArgument;
        noteCall (appId, "Connect(#" + juce::String (index) + ")", result);
        return result;
    }

    const auto entry = "Connect(" + port->getName() + ")";

    if (failingConnects.contains (port->getName()))
    {
        noteCall (appId, entry, bmidiErrorFailed);
        return bmidiErrorFailed;
    }

    auto* h = port->handle;

    // Sides the mode asks for but the port lacks are skipped and the call still succeeds; mode 0
    // only returns the handle.
    if ((mode & bmidiModeSend) != 0 && port->source != nullptr)
    {
        // The source is stored before sendOpen, so a sender that sees the flag also finds the
        // source.
        h->source.store (port->source.get());
        h->sendOpen.store (true);
    }

    if ((mode & bmidiModeReceive) != 0 && port->destination != nullptr)
    {
        // A reconnect replaces the receiver, and a null callback closes receiving even if it was
        // open.
        h->setReceiver (callback, userData);
        h->receiveOpen.store (callback != nullptr);
    }

    *handle = h;
    noteCall (appId, entry, bmidiOk);
    return bmidiOk;
}

int VirtualPortRegistry::disconnect (BMIDI_HANDLE_TYPE* handle, int mode)
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        // Checked against knownHandles under the mutex because the caller may pass any pointer; no
        // application id is recorded for disconnects.
        if (handle == nullptr || knownHandles.count (handle) == 0)
        {
            callLog.add ("Disconnect(?) failed");
            return bmidiErrorInvalidArgument;
        }

        bool wasOpen = false;
        closeHandleLocked (handle, mode, wasOpen);
        // Closing sides that are already closed, or a mode that selects none, gives
        // bmidiErrorNotConnected and skips the wait.
        const auto result = wasOpen ? bmidiOk : bmidiErrorNotConnected;
        callLog.add ("Disconnect(" + handle->name + ")" + describeResult (result));

        if (! wasOpen)
            return result;
    }

    // Waits on both counters even after a partial close, so mode 2 also waits for any send on the
    // handle to finish.
    waitUntilQuiet (handle);
    return bmidiOk;
}

int VirtualPortRegistry::send (BMIDI_HANDLE_TYPE* handle, const unsigned char* data, int length)
{
    // Counted before any check, so calls with null handles and empty data also add to
    // getSendCount.
    sendCount.fetch_add (1, std::memory_order_relaxed);

    // The test delay applies to every call, including ones about to fail.
    if (const auto delayMs = sendDelayMs.load (std::memory_order_relaxed); delayMs > 0)
        std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));

    if (handle == nullptr || data == nullptr || length <= 0)
        return handle == nullptr ? bmidiErrorNotConnected : bmidiErrorInvalidArgument;

    // Announce the send before looking at sendOpen: a closer clears sendOpen and then waits
    // for activeSends, so either it sees this send or this send sees the port closed.
    handle->activeSends.fetch_add (1);
    auto* const previous = handleBeingSentOn;
    // Saved and restored so that a send nested inside a reader gives the outer send its handle
    // back on return.
    handleBeingSentOn = handle;

    auto result = (int) bmidiErrorNotConnected;

    if (handle->sendOpen.load())
    {
        // Read after sendOpen; if a close lands in between, the pointer is null and the send
        // returns bmidiErrorNotConnected.
        if (auto* source = handle->source.load())
        {
            source->emit (data, length);
            // Counts every send that reached emit, even when the source has no readers.
            emittedSendCount.fetch_add (1, std::memory_order_relaxed);
            result = bmidiOk;
        }
    }

    handleBeingSentOn = previous;
    handle->activeSends.fetch_sub (1);
    return result;
}

//==============================================================================
juce::Array<EndpointInfo> VirtualPortRegistry::getEndpoints (bool sources)
{
    const std::lock_guard<std::mutex> guard (lock);
    juce::Array<EndpointInfo> endpoints;

    // Walks every application id and its ports in index order, taking only one side per call.
    for (auto& entry : portsByApp)
    {
        for (auto& port : entry.second)
        {
            if (sources && port->source != nullptr)
                endpoints.add ({ port->source->name, port->source->identifier });
            else if (! sources && port->destination != nullptr)
                endpoints.add ({ port->destination->name, port->destination->identifier });
        }
    }

    return endpoints;
}

// Callers hold the registry mutex. An identifier match anywhere beats a name match, and among name
// matches the first one walked wins: asking for bmidi-source-2 returns the port with that
// identifier even if an earlier port is named bmidi-source-2.
template <typename EndpointPointer>
VirtualPort* VirtualPortRegistry::findPortByEndpoint (EndpointPointer VirtualPort::*endpoint,
                                                      const juce::String& identifierOrName)
{
    VirtualPort* byName = nullptr;

    for (auto& entry : portsByApp)
    {
        for (auto& port : entry.second)
        {
            const auto& portEndpoint = (*port).*endpoint;

            if (portEndpoint == nullptr)
                continue;

            if (portEndpoint->identifier == identifierOrName)
                return port.get();

            if (byName == nullptr && portEndpoint->name == identifierOrName)
                byName = port.get();
        }
    }

    return byName;
}

std::shared_ptr<VirtualSource> VirtualPortRegistry::findSource (const juce::String& identifierOrName)
{
    const std::lock_guard<std::mutex> guard (lock);
    auto* port = findPortByEndpoint (&VirtualPort::source, identifierOrName);
    // The shared_ptr copy keeps the source alive for a SourceConnection after its port is removed.
    return port != nullptr ? port->source : nullptr;
}

bool VirtualPortRegistry::writeToDestination (const juce::String& identifierOrName, const void* data, int numBytes)
{
    // Empty packets are refused before any lookup, so they never reach the queue.
    if (data == nullptr || numBytes <= 0)
        return false;

    BMIDI_HANDLE_TYPE* target = nullptr;

    {
        const std::lock_guard<std::mutex> guard (lock);

        if (auto* port = findPortByEndpoint (&VirtualPort::destination, identifierOrName))
            target = port->handle;
    }

    if (target == nullptr)
        return false;

    // Started on the first write only; later calls just pass the once-flag.
    startDeliveryThreadIfNeeded();

    {
        const std::lock_guard<std::mutex> guard (queueLock);
        // All queued packets share one byte buffer, and each records its offset and size in it:
        // after a 3-byte packet, a 2-byte packet gets offset 3.
        const auto offset = pendingBytes.size();
        pendingBytes.insert (pendingBytes.end(), (const juce::uint8*) data, (const juce::uint8*) data + numBytes);
        pendingPackets.push_back ({ target, offset, numBytes });
        packetsWritten.fetch_add (1, std::memory_order_relaxed);

        // hasPending lets the delivery thread's spin see new work without taking queueLock.
        if (! hasPending.load (std::memory_order_relaxed))
            hasPending.store (true, std::memory_order_release);
    }

    // Notifies after queueLock is released, so the woken thread does not block on it straight
    // away.
    queueCondition.notify_one();
    return true;
}

//==============================================================================
void VirtualPortRegistry::startDeliveryThreadIfNeeded()
{
    std::call_once (deliveryThreadStarted,
                    [this]
                    {
                        // Detached and never joined; the registry it uses is never destroyed.
                        std::thread ([this] { deliveryLoop(); }).detach();
                    });
}

void VirtualPortRegistry::deliveryLoop()
{
    onDeliveryThread = true;
    juce::Thread::setCurrentThreadName ("BmidiReceive");

    std::vector<juce::uint8> bytes;
    std::vector<PendingPacket> packets;

    for (;;)
    {
        // Like a MIDI driver thread under load: spin briefly for the next packet before
        // sleeping, so a steady stream is delivered without a wake-up per packet.
        const auto spinUntil = juce::Time::getHighResolutionTicks()
                             + juce::Time::secondsToHighResolutionTicks (0.0002);

        while (! hasPending.load (std::memory_order_acquire)
               && juce::Time::getHighResolutionTicks() < spinUntil)
        {
        }

        {
            std::unique_lock<std::mutex> queueGuard (queueLock);
            // The predicate is checked under the lock, so a notify sent during the spin is not
            // lost and a spurious wake-up waits again.
            queueCondition.wait (queueGuard, [this] { return ! pendingPackets.empty(); });
            // Swapping moves the whole batch into local buffers, so writers can queue more while
            // it is delivered without the lock, and the cleared buffers keep their capacity for
            // reuse.
            std::swap (bytes, pendingBytes);
            std::swap (packets, pendingPackets);
            hasPending.store (false);
        }

        for (const auto& packet : packets)
            deliver (packet.handle, bytes.data() + packet.offset, packet.size);

        // Counted per batch after all its callbacks, so waitUntilDelivered returns only once the
        // callbacks for packets written before it have finished.
        packetsDelivered.fetch_add ((juce::int64) packets.size());
        bytes.clear();
        packets.clear();
    }
}

void VirtualPortRegistry::deliver (BMIDI_HANDLE_TYPE* handle, const juce::uint8* data, int size)
{
    // Same announce-then-check order as a send, so a closer waiting for activeReceives
    // never misses a callback that is about to run.
    handle->activeReceives.fetch_add (1);

    if (handle->receiveOpen.load())
    {
        // Read once per packet, so a reconnect takes effect from the next packet.
        const auto [callback, userData] = handle->getReceiver();

        if (callback != nullptr)
            callback (handle, data, size, userData);
    }

    handle->activeReceives.fetch_sub (1);
}

bool VirtualPortRegistry::waitUntilDelivered (int timeoutMs)
{
    // Counts written at entry are the target; packets written later are not waited for.
    const auto target = packetsWritten.load();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (packetsDelivered.load() < target)
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

//==============================================================================
void VirtualPortRegistry::reset()
{
    // Clears the send delay first so later sends are not slowed.
    sendDelayMs = 0;
    // Gives queued packets up to two seconds to reach their callbacks before the ports go; the
    // result is ignored.
    waitUntilDelivered (2000);

    for (;;)
    {
        juce::String appId;

        {
            const std::lock_guard<std::mutex> guard (lock);
            // Finds the first id that still has ports and removes its index 0 outside the lock,
            // because removePort takes the mutex itself and then waits. The loop repeats until
            // every list is empty.
            auto app = std::find_if (portsByApp.begin(), portsByApp.end(), [] (auto& p) { return ! p.second.empty(); });

            if (app == portsByApp.end())
                break;

            appId = app->first;
        }

        removePort (appId, 0);
    }

    const std::lock_guard<std::mutex> guard (lock);
    // Handles, endpoint numbering and the delivery counters survive a reset, so identifiers stay
    // unique and handle pointers stay valid.
    callLog.clear();
    appIdsUsed.clear();
    failingAdds.clear();
    failingConnects.clear();
    sendCount.store (0);
    emittedSendCount.store (0);
}

void VirtualPortRegistry::setAddFailure (const juce::String& name)
{
    const std::lock_guard<std::mutex> guard (lock);
    // A name added twice is kept once and stays failing until clearFailures or reset.
    failingAdds.addIfNotAlreadyThere (name);
}

void VirtualPortRegistry::setConnectFailure (const juce::String& name)
{
    const std::lock_guard<std::mutex> guard (lock);
    failingConnects.addIfNotAlreadyThere (name);
}

void VirtualPortRegistry::clearFailures()
{
    const std::lock_guard<std::mutex> guard (lock);
    failingAdds.clear();
    failingConnects.clear();
}

juce::StringArray VirtualPortRegistry::getCallLog()
{
    const std::lock_guard<std::mutex> guard (lock);
    return juce::StringArray (callLog);
}

void VirtualPortRegistry::clearCallLog()
{
    const std::lock_guard<std::mutex> guard (lock);
    callLog.clear();
}

juce::StringArray VirtualPortRegistry::getApplicationIdsUsed()
{
    const std::lock_guard<std::mutex> guard (lock);
    return juce::StringArray (appIdsUsed);
}

} // namespace Bmidi::detail
