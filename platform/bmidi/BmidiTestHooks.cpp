/*
 * Exposes the registry's test controls as free functions and adds SourceRecorder, which connects
 * to a source by name and stores each emitted packet as its own byte vector. The reader lambda
 * runs on the sending thread and appends under the recorder's mutex, which every getter also
 * takes, so each returned copy is a consistent snapshot. The connection is declared last, so it is
 * destroyed first, and reader calls end before the packets and the mutex go.
 */
#include "BmidiTestHooks.h"
#include "VirtualPortRegistry.h"

namespace Bmidi::TestHooks
{

using detail::VirtualPortRegistry;

void reset()
{
    VirtualPortRegistry::getInstance().reset();
}

void failAddPort (const juce::String& name)
{
    VirtualPortRegistry::getInstance().setAddFailure (name);
}

void failConnect (const juce::String& name)
{
    VirtualPortRegistry::getInstance().setConnectFailure (name);
}

void clearFailures()
{
    VirtualPortRegistry::getInstance().clearFailures();
}

juce::StringArray getCallLog()
{
    return VirtualPortRegistry::getInstance().getCallLog();
}

void clearCallLog()
{
    VirtualPortRegistry::getInstance().clearCallLog();
}

juce::StringArray getApplicationIdsUsed()
{
    return VirtualPortRegistry::getInstance().getApplicationIdsUsed();
}

juce::int64 getSendCount()
{
    return VirtualPortRegistry::getInstance().getSendCount();
}

juce::int64 getEmittedSendCount()
{
    return VirtualPortRegistry::getInstance().getEmittedSendCount();
}

void delaySends (int ms)
{
    VirtualPortRegistry::getInstance().delaySends (ms);
}

bool waitUntilDelivered (int timeoutMs)
{
    return VirtualPortRegistry::getInstance().waitUntilDelivered (timeoutMs);
}

static juce::StringArray namesOf (const juce::Array<EndpointInfo>& endpoints)
{
    juce::StringArray names;

    for (const auto& endpoint : endpoints)
        names.add (endpoint.name);

    return names;
}

juce::StringArray getSourceNames()
{
    return namesOf (getVirtualSources());
}

juce::StringArray getDestinationNames()
{
    return namesOf (getVirtualDestinations());
}

//==============================================================================
SourceRecorder::SourceRecorder (const juce::String& sourceName)
{
    // When no source matches, connection stays null, isConnected reports false and nothing is ever
    // recorded.
    connection = connectToSource (sourceName,
                                  [this] (const juce::uint8* data, int numBytes)
                                  {
                                      const std::lock_guard<std::mutex> guard (lock);
                                      packets.emplace_back (data, data + numBytes);
                                  });
}

std::vector<std::vector<juce::uint8>> SourceRecorder::getPackets() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return packets;
}

std::vector<juce::uint8> SourceRecorder::getBytes() const
{
    const std::lock_guard<std::mutex> guard (lock);
    std::vector<juce::uint8> bytes;

    // Joins packets in arrival order; a 3-byte packet followed by a 2-byte one gives 5 bytes.
    for (const auto& packet : packets)
        bytes.insert (bytes.end(), packet.begin(), packet.end());

    return bytes;
}

bool SourceRecorder::waitForPackets (size_t n, int timeoutMs) const
{
    // For example, a call at counter 5000 with timeoutMs 2000 keeps trying until the counter
    // passes 7000.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        {
            // Locks only for the check so the reader is not blocked during the one-millisecond
            // sleep.
            const std::lock_guard<std::mutex> guard (lock);

            if (packets.size() >= n)
                return true;
        }

        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (1);
    }
}

void SourceRecorder::clear()
{
    const std::lock_guard<std::mutex> guard (lock);
    packets.clear();
}

} // namespace Bmidi::TestHooks
