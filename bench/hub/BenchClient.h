#pragma once

// A lean client app for timing the hub: the project's IPC client endpoint with its callbacks
// on the connection's own read thread, so that no message loop of this process adds latency.
// It sends property changes of its "PartiDevice" tree as tree-synchronisation messages and
// counts, per key, the property changes the hub sends back. Any one thread drives it.

#include "ZepIPCClient.h"

#include <map>

class BenchClient
{
public:
    BenchClient();
    ~BenchClient();

    bool connect (int port);
    void disconnect();

    /** Sends a change of a property of the client's tree root. */
    void send (const juce::Identifier& key, const juce::var& value);

    int count (const juce::String& key) const;

    /** Waits until the hub has sent the key at least n times; false after timeoutMs. */
    bool waitForCount (const juce::String& key, int n, int timeoutMs = 5000);

private:
    void received (const juce::MemoryBlock& message);

    ZepIPC::Client endpoint{ false, juce::File(), false };
    juce::CriticalSection lock;
    std::map<juce::String, int> counts;
    juce::WaitableEvent arrived;
};
