/*
 * Connects to the hub on loopback, sends property changes of the tree root as framed messages, and
 * counts, per key, the property changes that come back. Incoming messages reach received through
 * the endpoint's callback, off the caller's thread. received drops anything not framed as a
 * property change, skips the path, raises the key's count under lock and then signals arrived.
 * waitForCount polls count and sleeps on arrived between checks.
 */
#include "BenchClient.h"

namespace
{
constexpr juce::uint32 treeSyncHeader = 0x123abcde;
constexpr char propertyChanged = 1;
} // namespace

BenchClient::BenchClient()
{
    endpoint.onMessageReceived = [this] (ZepIPC::Client*, const juce::MemoryBlock& message)
    { received (message); };
}

BenchClient::~BenchClient()
{
    // Disconnects before clearing the callback, which captures this, so the reader stops before
    // the object goes.
    endpoint.disconnect (-1, false);
    endpoint.onMessageReceived = nullptr;
}

bool BenchClient::connect (int port)
{
    return endpoint.connectToSocket ("127.0.0.1", port, 1000);
}

void BenchClient::disconnect()
{
    endpoint.disconnect (-1, false);
}

void BenchClient::send (const juce::Identifier& key, const juce::var& value)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) treeSyncHeader);
    out.writeByte (propertyChanged);
    out.writeCompressedInt (0); // the root
    out.writeString (key.toString());
    value.writeToStream (out);
    endpoint.sendMessage (out.getMemoryBlock());
}

int BenchClient::count (const juce::String& key) const
{
    const juce::ScopedLock sl (lock);
    const auto found = counts.find (key);
    return found == counts.end() ? 0 : found->second;
}

bool BenchClient::waitForCount (const juce::String& key, int n, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (count (key) < n)
    {
        const auto now = juce::Time::getMillisecondCounter();

        if (now >= end)
            return false;

        // Wakes on any arrival or when time runs out; the loop rechecks, since the arrival may be
        // of another key.
        arrived.wait ((int) (end - now));
    }

    return true;
}

void BenchClient::received (const juce::MemoryBlock& message)
{
    juce::MemoryInputStream in (message, false);

    if ((juce::uint32) in.readInt() != treeSyncHeader || in.readByte() != propertyChanged)
        return;

    // The path is a level count followed by one compressed int per level; send writes zero levels,
    // meaning the root.
    for (auto levels = in.readCompressedInt(); levels > 0; --levels)
        in.readCompressedInt();

    const auto key = in.readString();

    {
        const juce::ScopedLock sl (lock);
        // operator[] starts an unseen key at 0, so its first arrival makes 1.
        ++counts[key];
    }

    arrived.signal();
}
