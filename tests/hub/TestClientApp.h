#pragma once

// A client app as the hub's tests need one: the project's IPC client endpoint with a
// "PartiDevice" tree that it keeps in step with the hub by tree-synchronisation messages, as
// the maker's applications do. Records the keys the hub sends, in order of arrival.
// Message thread only (the endpoint delivers its callbacks there).

#include "ZepIPCClient.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace quorvanetest
{

/** Ports first to last (counted from 1) as the bit mask a client's port keys hold. */
juce::int64 portRange (int first, int last);

class TestClientApp
{
public:
    static constexpr juce::uint32 treeSyncHeader = 0x123abcde;

    TestClientApp();
    ~TestClientApp();

    /** Connects to the hub on 127.0.0.1, waits until the hub registers the client
        ("ConnectionEstablished") and then names the product, when one is given; nullptr when
        the connection or the registration fails. */
    static std::unique_ptr<TestClientApp> connectAndRegister (int port, const juce::String& productName = {});

    bool connect (int port);

    /** Closes the connection; the hub sees it lost. */
    void disconnect();
    bool isConnected() const { return endpoint.isConnected(); }

    /** Writes a key of the client's tree; the change travels to the hub. */
    void set (const juce::Identifier& key, const juce::var& value);

    /** Changes a trigger key to a new value, so that the hub hears of it. */
    void trigger (const juce::Identifier& key);

    juce::var get (const juce::Identifier& key) const { return tree[key]; }
    bool has (const juce::Identifier& key) const { return tree.hasProperty (key); }
    juce::int64 getPorts (const juce::Identifier& key) const { return (juce::int64) tree[key]; }

    /** Keys the hub has sent, in order of arrival (a key once per message). */
    const juce::StringArray& getReceivedKeys() const { return receivedKeys; }
    int countReceived (const juce::Identifier& key) const;
    void clearReceivedKeys() { receivedKeys.clear(); }

    /** Pumps the message loop until the condition holds; false after timeoutMs. */
    static bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

    /** Pumps the message loop until the client's tree holds the value at the key. */
    bool waitForValue (const juce::Identifier& key, const juce::var& expected);

    /** Pumps the message loop until the hub has sent the key at least the given times. */
    bool waitForReceived (const juce::Identifier& key, int times = 1);

    /** Sends the hub a "Message" addressed to it and waits for its answer; the milliseconds
        from sending to the answer, or -1 when none comes within timeoutMs. Needs the hub's
        "ServerUuid" in the tree; names the client's own "DeviceUuid" when it has none. */
    double timeMessageRoundTrip (int timeoutMs = 5000);

    /** Returns once the hub has decided whether to give a place to each connection that has
        heard its "TcpPort" so far; false when no answer comes within timeoutMs. The hub tells a
        connection its port and then decides, in one turn of its message thread: the port can
        arrive while that turn goes on, and a client leaving then frees a place the connection
        still gets. A round trip this registered client begins now is answered in a later turn. */
    bool waitUntilThePlacesAreDecided (int timeoutMs = 5000) { return timeMessageRoundTrip (timeoutMs) >= 0.0; }

    /** Asks the hub for available ports and waits until it assigns the expected ones. */
    bool requestPorts (juce::int64 expectedPorts);

    juce::ValueTree tree;

private:
    class Synchroniser;

    void applyFromHub (const juce::MemoryBlock& message);
    void send (const void* data, size_t size);
    void recordKey (const char* change, size_t size);

    ZepIPC::Client endpoint{ true, juce::File(), false };
    std::unique_ptr<Synchroniser> synchroniser;
    bool applyingFromHub = false;
    juce::StringArray receivedKeys;

    JUCE_DECLARE_NON_COPYABLE (TestClientApp)
};

} // namespace quorvanetest
