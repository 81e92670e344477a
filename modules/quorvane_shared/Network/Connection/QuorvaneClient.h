#pragma once

// The hub's end of one client app's connection. It keeps the connection's "PartiDevice" tree
// (as its ConnectionCallbacks base) in step with the client app's copy: every change of the
// hub's copy goes out as a tree-synchronisation message, and every such message received is
// applied to the hub's copy, as far as a peer may change it (see PeerTreeChange); the change
// applied is not sent back, as the peer has it, but whatever it causes in the tree is. It also owns
// the sender thread "QuorvaneClient", which sends every outgoing message: queued tree changes
// and queued MIDI in 676-byte MIDI buffer messages, so that the message thread never waits
// for a peer.
//
// Created by QuorvaneConnectionServer on the accept thread and owned by it; the connection's
// callbacks run on the message thread.

#include "ConnectionCallbacks.h"
#include "QuorvaneAddress.h"
#include "QuorvaneClientSynchroniser.h"
#include "QuorvaneMessage.h"
#include "ZepIPCClient.h"

#include <deque>
#include <optional>
#include <vector>

namespace Quorvane
{

class QuorvaneApp;

class QuorvaneClient : public ZepIPC::Client,
                       public ConnectionCallbacks,
                       public juce::Thread
{
public:
    // The first four bytes of every message: its kind.
    static constexpr juce::uint32 TreeSyncHeader = 0x123abcde;
    static constexpr juce::uint32 MidiBufferHeader = 0xbcde123a;
    static constexpr juce::uint32 MidiRecordMarker = 0xabcde123;

    static constexpr int midiRecordSize = 21;
    static constexpr int maxRecordsPerBuffer = 32;
    static constexpr int midiBufferSize = 4 + midiRecordSize * maxRecordsPerBuffer; // 676

    // Outgoing messages waiting for the sender thread; beyond either bound the connection drops.
    static constexpr int maxQueuedMessages = 4096;
    static constexpr size_t maxQueuedBytes = 4 * 1024 * 1024;

    static constexpr int senderStopTimeoutMs = 1000;

    QuorvaneClient (QuorvaneApp& application, juce::File portFileToSeek, bool shouldAutoReconnect);
    ~QuorvaneClient() override;

    /** Message thread: hands a message to the sender thread. When the queue is full the
        connection is dropped as lost and false is returned. */
    bool queueMessage (juce::MemoryBlock message);

    /** The producer of the outgoing MIDI ring (one thread at a time): false when it is full. */
    bool queueMidiMessage (const QuorvaneMessage& message);

    /** A peer that is the hub may write every key; by default (the hub's own endpoint) a peer
        may not write the keys that only the hub writes. */
    void setPeerIsHub (bool isHub) noexcept { peerIsHub = isHub; }

    /** Any thread: a client app has identified itself once it has written its "ProductName". */
    bool hasIdentifiedItself() const noexcept override { return namedItsProduct; }

    /** Applies one tree change a peer sent to tree, as far as the peer may make it (a peer
        that is not the hub may not write the keys only the hub writes); returns the key that
        was set, or nothing when the change was dropped. Message thread. */
    static std::optional<juce::Identifier> applyPeerTreeChange (juce::ValueTree& tree, const juce::uint8* change,
                                                                size_t numBytes, bool peerIsHub);

    /** Decodes the MIDI records of a received buffer, up to the first that is not whole;
        MIDI that arrives over IPC is not routed anywhere in the hub. */
    static void readMidiBuffer (const juce::uint8* bytes, size_t numBytes);

    /** Writes one 21-byte MIDI record at dest. */
    static void writeMidiRecord (juce::uint8* dest, const QuorvaneMessage& message);

    /** Reads the record at src when numBytes holds a whole record that starts with
        MidiRecordMarker. */
    static bool readMidiRecord (const juce::uint8* src, size_t numBytes, QuorvaneMessage& out);

    static void writeLittleEndian32 (juce::uint8* dest, juce::uint32 value) noexcept
    {
        for (int i = 0; i < 4; ++i)
            dest[i] = (juce::uint8) (value >> (8 * i));
    }

    QuorvaneApp& app;
    juce::uint8 localIdentifier = 0;
    juce::uint8 remoteIdentifier = 0;
    QuorvaneAddress ownAddress;
    std::unique_ptr<QuorvaneClientSynchroniser> synchroniser;
    int ringCapacity = 1000;
    std::vector<QuorvaneMessage> messageRing;
    std::atomic<int> ringWriteIndex{ 0 };
    std::atomic<int> ringReadIndex{ 0 };
    juce::MemoryBlock sendBuffer;

protected:
    void connectionMade() override;
    void connectionLost() override;
    void messageReceived (const juce::MemoryBlock& message) override;
    void run() override;

private:
    void applyTreeChange (const juce::uint8* change, size_t numBytes);
    bool sendNextQueuedMessage();
    bool sendMidiBuffer();

    bool peerIsHub = false;
    std::atomic<bool> namedItsProduct{ false };

    juce::CriticalSection queueLock;
    std::deque<juce::MemoryBlock> outgoing;
    size_t outgoingBytes = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvaneClient)
};

} // namespace Quorvane
