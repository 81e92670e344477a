/*
 * Keeps a local "PartiDevice" tree in step with the hub. Local changes reach the Synchroniser's
 * stateChanged and go out through send behind a four-byte header. Incoming messages with that
 * header have their key recorded and are applied to the tree with applyingFromHub set, which keeps
 * them from being echoed back. The wait helpers pump the message loop so that the endpoint's
 * deliveries get through.
 */
#include "TestClientApp.h"

#include "HubTestKeys.h"
#include "TestSupport.h"

namespace quorvanetest
{

// Shifts in 64 bits so that port 64 (bit 63) is defined; portRange (1, 4) is 15, and any range
// that includes port 64 comes out negative once cast.
juce::int64 portRange (int first, int last)
{
    juce::uint64 bits = 0;

    for (int p = first; p <= last; ++p)
        bits |= juce::uint64 (1) << (p - 1);

    return (juce::int64) bits;
}

class TestClientApp::Synchroniser : public juce::ValueTreeSynchroniser
{
public:
    Synchroniser (TestClientApp& ownerToUse)
        : juce::ValueTreeSynchroniser (ownerToUse.tree), owner (ownerToUse)
    {
    }

    void stateChanged (const void* encodedChange, size_t encodedChangeSize) override
    {
        // Changes that came from the hub are not sent back.
        if (!owner.applyingFromHub)
            owner.send (encodedChange, encodedChangeSize);
    }

private:
    TestClientApp& owner;
};

TestClientApp::TestClientApp()
    : tree ("PartiDevice")
{
    // Made in the body, once the tree and applyingFromHub exist, because stateChanged reads that
    // flag.
    synchroniser = std::make_unique<Synchroniser> (*this);
    endpoint.onMessageReceived = [this] (ZepIPC::Client*, const juce::MemoryBlock& message)
    { applyFromHub (message); };
}

TestClientApp::~TestClientApp()
{
    // The handler is cleared before disconnecting so that no message reaches applyFromHub while
    // the object is being destroyed.
    endpoint.onMessageReceived = nullptr;
    endpoint.disconnect (-1, false);
}

std::unique_ptr<TestClientApp> TestClientApp::connectAndRegister (int port, const juce::String& productName)
{
    auto client = std::make_unique<TestClientApp>();

    if (!client->connect (port))
        return nullptr;

    // Registration counts as done once the hub's ConnectionEstablished value arrives within the
    // default 5000 ms; the product name is set only after that.
    if (!waitUntil ([&]
                    { return (bool) client->get (keys::connectionEstablishedId); }))
        return nullptr;

    if (productName.isNotEmpty())
        client->set (keys::productNameId, productName);

    return client;
}

bool TestClientApp::connect (int port)
{
    return endpoint.connectToSocket ("127.0.0.1", port, 1000);
}

void TestClientApp::disconnect()
{
    endpoint.disconnect (-1, false);
}

void TestClientApp::set (const juce::Identifier& key, const juce::var& value)
{
    tree.setProperty (key, value, nullptr);
}

void TestClientApp::trigger (const juce::Identifier& key)
{
    // An absent key reads as 0, so the first trigger writes 1; each call changes the value, so the
    // tree reports a change that the synchroniser sends.
    tree.setProperty (key, (int) tree[key] + 1, nullptr);
}

int TestClientApp::countReceived (const juce::Identifier& key) const
{
    int count = 0;

    for (const auto& k : receivedKeys)
        if (k == key.toString())
            ++count;

    return count;
}

bool TestClientApp::waitUntil (const std::function<bool()>& condition, int timeoutMs)
{
    return runMessageLoopUntil (condition, timeoutMs);
}

bool TestClientApp::waitForValue (const juce::Identifier& key, const juce::var& expected)
{
    // has is checked first so that an absent key cannot pass as a match.
    return waitUntil ([&]
                      { return has (key) && get (key) == expected; });
}

bool TestClientApp::waitForReceived (const juce::Identifier& key, int times)
{
    return waitUntil ([&]
                      { return countReceived (key) >= times; });
}

double TestClientApp::timeMessageRoundTrip (int timeoutMs)
{
    if (!has (keys::deviceUuidId))
        set (keys::deviceUuidId, juce::Uuid().toString());

    // A message carries the addressee's uuid, then ";;;", then the text; the hub's answer is
    // addressed to this client's DeviceUuid.
    const auto answer = get (keys::deviceUuidId).toString() + ";;;hi from server";
    const auto start = juce::Time::getMillisecondCounterHiRes();
    set (keys::messageId, get (keys::serverUuidId).toString() + ";;;ping " + juce::String (start));

    if (!waitUntil ([&]
                    { return get (keys::messageId).toString() == answer; },
                    timeoutMs))
        return -1.0;

    return juce::Time::getMillisecondCounterHiRes() - start;
}

bool TestClientApp::requestPorts (juce::int64 expectedPorts)
{
    trigger (keys::requestAvailablePortsId);
    return waitForValue (keys::assignedPortsId, expectedPorts);
}

void TestClientApp::send (const void* data, size_t size)
{
    juce::MemoryBlock message;
    // The header is written in host byte order, and applyFromHub reads it back the same way.
    message.append (&treeSyncHeader, 4);
    message.append (data, size);
    endpoint.sendMessage (message);
}

void TestClientApp::applyFromHub (const juce::MemoryBlock& message)
{
    if (message.getSize() < 4)
        return;

    juce::uint32 kind = 0;
    // memcpy reads the header whatever the alignment of the buffer.
    std::memcpy (&kind, message.getData(), 4);

    if (kind != treeSyncHeader)
        return;

    const auto* change = static_cast<const char*> (message.getData()) + 4;
    const auto changeSize = message.getSize() - 4;
    recordKey (change, changeSize);

    // Restored when applyFromHub returns, so only the changes caused by applyChange are kept from
    // being sent back.
    const juce::ScopedValueSetter<bool> applying (applyingFromHub, true);
    juce::ValueTreeSynchroniser::applyChange (tree, change, changeSize, nullptr);
}

void TestClientApp::recordKey (const char* change, size_t size)
{
    // A property change: its type byte, the path to the changed tree, then the key's name.
    // Recorded for every message, also for one that repeats an unchanged value.
    constexpr char propertyChanged = 1;
    juce::MemoryInputStream input (change, size, false);

    if (input.readByte() != propertyChanged)
        return;

    // The path is a count of levels followed by one index per level; the indices are skipped
    // because only the key is kept.
    for (auto levels = input.readCompressedInt(); levels > 0; --levels)
        input.readCompressedInt();

    receivedKeys.add (input.readString());
}

} // namespace quorvanetest
