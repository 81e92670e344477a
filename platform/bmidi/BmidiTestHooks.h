#pragma once

// Test-only controls of the virtual-port stand-in: start from a clean kit, make calls fail,
// read the log of the calls made, wait for delivery, record what comes out of a source.
// Never included by product code.

#include "BmidiEndpoints.h"

#include <mutex>
#include <vector>

namespace Bmidi::TestHooks
{

/** Removes every port of every application id, clears failures, the call log and counters. */
void reset();

/** BMIDI_AddPort fails for a port with this source or destination name until clearFailures(). */
void failAddPort (const juce::String& name);

/** BMIDI_Connect fails for the port with this name until clearFailures(). */
void failConnect (const juce::String& name);

void clearFailures();

/** The port-changing calls made so far, oldest first, as "AddPort(src|dst)", "RemovePort(name)",
    "Connect(name)", "Disconnect(name)", each followed by " failed" when it did not succeed.
    Queries and sends are not logged. */
juce::StringArray getCallLog();
void clearCallLog();

/** Every application id passed to any call since the last reset. */
juce::StringArray getApplicationIdsUsed();

/** The number of BMIDI_Send calls since the last reset, and how many of them emitted bytes. */
juce::int64 getSendCount();
juce::int64 getEmittedSendCount();

/** Every BMIDI_Send takes this long (0: no delay) until the next reset: a slow port. */
void delaySends (int ms);

/** Waits until every packet written so far has been handed to its port (or dropped). */
bool waitUntilDelivered (int timeoutMs = 2000);

/** The names of the existing sources and destinations, in port order. */
juce::StringArray getSourceNames();
juce::StringArray getDestinationNames();

/** Collects every packet emitted on one source while it lives. */
class SourceRecorder
{
public:
    explicit SourceRecorder (const juce::String& sourceName);

    bool isConnected() const { return connection != nullptr; }

    std::vector<std::vector<juce::uint8>> getPackets() const;

    /** All recorded bytes, packets joined. */
    std::vector<juce::uint8> getBytes() const;

    /** Waits (without pumping the message loop) until at least n packets have arrived. */
    bool waitForPackets (size_t n, int timeoutMs = 2000) const;

    void clear();

private:
    mutable std::mutex lock;
    std::vector<std::vector<juce::uint8>> packets;
    std::unique_ptr<SourceConnection> connection;
};

} // namespace Bmidi::TestHooks
