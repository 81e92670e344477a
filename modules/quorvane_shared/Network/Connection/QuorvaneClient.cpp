/*
 * Runs the hub's side of one client connection across two threads. On the message thread,
 * messageReceived sorts incoming messages by their first four bytes. Tree changes go through
 * applyPeerTreeChange to the connection tree, with the synchroniser told which bytes came from the
 * peer; MIDI records are decoded and dropped. Outgoing tree changes enter a locked, bounded deque
 * through queueMessage, and outgoing MIDI enters a single-producer ring. The sender thread in run
 * drains both, packing up to 32 ring entries per buffer, and sleeps until notify() when both are
 * empty.
 */
#include "QuorvaneClient.h"

#include "PeerTreeChange.h"

namespace Quorvane
{

QuorvaneClient::QuorvaneClient (QuorvaneApp& application, juce::File portFileToSeek, bool shouldAutoReconnect)
    : ZepIPC::Client (true, std::move (portFileToSeek), shouldAutoReconnect),
      ConnectionCallbacks (false),
      juce::Thread ("QuorvaneClient"),
      app (application),
      messageRing ((size_t) ringCapacity)
{
    // The identifier callbacks only store the values; the local one also becomes the AppId of
    // ownAddress.
    remoteIdentifierChanged = [this] (juce::uint8 id)
    { remoteIdentifier = id; };

    localIdentifierChanged = [this] (juce::uint8 id)
    {
        localIdentifier = id;
        ownAddress.AppId = id;
    };
}

QuorvaneClient::~QuorvaneClient()
{
    // The connection goes first, so that no callback reaches this object while it is being
    // taken apart; closing it also ends any send the sender thread is blocked in.
    shutdownEndpoint();
    // stopThread wakes run from its wait(-1) and waits up to senderStopTimeoutMs for it to return.
    stopThread (senderStopTimeoutMs);

    // The synchroniser is created and reset under the message manager lock elsewhere too, so it is
    // reset under that lock here as well.
    const juce::MessageManagerLock mml;
    synchroniser.reset();
}

//==============================================================================
void QuorvaneClient::connectionMade()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A fresh tree with the defaults; the defaults are never sent to the peer.
    init (juce::ValueTree(), true, false);

    {
        const juce::MessageManagerLock mml;
        // The synchroniser is built on state after init, and before the base class's
        // connectionMade runs.
        synchroniser = std::make_unique<QuorvaneClientSynchroniser> (state, *this);
    }

    ZepIPC::Client::connectionMade();
}

void QuorvaneClient::connectionLost()
{
    JUCE_ASSERT_MESSAGE_THREAD

    ZepIPC::Client::connectionLost();

    const juce::MessageManagerLock mml;
    // Once the synchroniser is reset, applyTreeChange ignores every further tree message.
    synchroniser.reset();
}

void QuorvaneClient::messageReceived (const juce::MemoryBlock& message)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto* bytes = static_cast<const juce::uint8*> (message.getData());
    const auto size = message.getSize();

    // A message too short to carry a kind is passed to the base class unexamined.
    if (size < 4)
        return ZepIPC::Client::messageReceived (message);

    const auto kind = juce::ByteOrder::littleEndianInt (bytes);

    // Tree changes are consumed here and never reach the base class; MIDI messages reach it after
    // being decoded.
    if (kind == TreeSyncHeader)
        return applyTreeChange (bytes + 4, size - 4);

    if (kind == MidiBufferHeader)
        readMidiBuffer (bytes + 4, size - 4);
    else if (kind == MidiRecordMarker)
        readMidiBuffer (bytes, size);

    ZepIPC::Client::messageReceived (message);
}

std::optional<juce::Identifier> QuorvaneClient::applyPeerTreeChange (juce::ValueTree& tree, const juce::uint8* change,
                                                                     size_t numBytes, bool peerIsHub)
{
    const auto peerChange = PeerTreeChange::read (change, numBytes);

    if (!peerChange.has_value())
        return {};

    const auto key = peerChange->keyIn (tree);

    if (!key.has_value() || (!peerIsHub && ConnectionProperties::isWrittenOnlyByHub (*key)))
        return {};

    peerChange->applyTo (tree);
    return key;
}

void QuorvaneClient::applyTreeChange (const juce::uint8* change, size_t numBytes)
{
    // Before the connection is made and after it is lost there is no tree to keep in step.
    if (synchroniser == nullptr)
        return;

    // This pointer into the received message is valid only during this call; stateChanged compares
    // against it to avoid echoing exactly this change.
    synchroniser->changeFromPeer = change;
    synchroniser->changeFromPeerSize = numBytes;
    const auto key = applyPeerTreeChange (state, change, numBytes, peerIsHub);

    // The pointer is cleared whether or not stateChanged matched it, for example when the change
    // was refused or set an unchanged value. This keeps any pointer into the freed message from
    // being compared later.
    if (synchroniser != nullptr)
        synchroniser->changeFromPeer = nullptr;

    // This only ever sets namedItsProduct; nothing here clears it, and an empty ProductName does
    // not count.
    if (key == ProductNameId && state[ProductNameId].toString().isNotEmpty())
        namedItsProduct = true;
}

void QuorvaneClient::readMidiBuffer (const juce::uint8* bytes, size_t numBytes)
{
    // MIDI that arrives over IPC is decoded and dropped: nothing in the hub routes it.
    QuorvaneMessage decoded;

    // The loop stops at the first record that is short or lacks the marker. A 672-byte body holds
    // 32 records, and zero padding ends the loop.
    for (size_t offset = 0; offset + midiRecordSize <= numBytes; offset += midiRecordSize)
        if (!readMidiRecord (bytes + offset, numBytes - offset, decoded))
            break;
}

//==============================================================================
void QuorvaneClient::writeMidiRecord (juce::uint8* dest, const QuorvaneMessage& message)
{
    // Record layout: bytes 0 to 3 hold the marker, 4 to 7 carriedValue, 8 to 11 the address, 12 to
    // 15 flags, 16 the raw length, and 17 to 20 the first four MIDI bytes, zero-padded. A
    // three-byte note therefore leaves byte 20 zero.
    writeLittleEndian32 (dest, MidiRecordMarker);
    writeLittleEndian32 (dest + 4, message.carriedValue);

    const auto& address = message.destinationAddress;
    dest[8] = address.AppId;
    dest[9] = address.Group;
    dest[10] = address.Section;
    dest[11] = address.Member;

    writeLittleEndian32 (dest + 12, message.flags);

    const auto length = message.midi.getRawDataSize();
    dest[16] = (juce::uint8) length;

    const auto* data = message.midi.getRawData();

    for (int i = 0; i < 4; ++i)
        dest[17 + i] = i < length ? data[i] : 0;
}

bool QuorvaneClient::readMidiRecord (const juce::uint8* src, size_t numBytes, QuorvaneMessage& out)
{
    if (numBytes < (size_t) midiRecordSize || juce::ByteOrder::littleEndianInt (src) != MidiRecordMarker)
        return false;

    out.carriedValue = juce::ByteOrder::littleEndianInt (src + 4);
    out.destinationAddress = { src[8], src[9], src[10], src[11] };
    out.flags = juce::ByteOrder::littleEndianInt (src + 12);

    // At most the four bytes the record carries.
    const auto length = juce::jmin ((int) src[16], 4);
    // A zero length gives a default MidiMessage instead of one built from no bytes.
    out.midi = length > 0 ? juce::MidiMessage (src + 17, length) : juce::MidiMessage();
    return true;
}

//==============================================================================
bool QuorvaneClient::queueMessage (juce::MemoryBlock message)
{
    {
        const juce::ScopedLock sl (queueLock);

        // Both bounds are checked under the same lock the sender thread takes to pop, so
        // outgoingBytes always matches the deque's contents.
        if ((int) outgoing.size() < maxQueuedMessages && outgoingBytes + message.getSize() <= maxQueuedBytes)
        {
            outgoingBytes += message.getSize();
            outgoing.push_back (std::move (message));
            notify();
            return true;
        }
    }

    // A peer that does not take its messages loses its connection instead of the hub's memory.
    dropConnection();
    return false;
}

bool QuorvaneClient::queueMidiMessage (const QuorvaneMessage& message)
{
    // The ring has a single producer and a single consumer: the producer owns the write index and
    // only reads the read index. One slot stays empty to tell full from empty, so 1000 slots hold
    // 999 messages.
    const auto write = ringWriteIndex.load (std::memory_order_relaxed);
    const auto next = (write + 1) % ringCapacity;

    if (next == ringReadIndex.load (std::memory_order_acquire))
        return false;

    messageRing[(size_t) write] = message;
    // The index is stored with release after the slot is written, so the sender's acquire load
    // sees the message before it sees the new index.
    ringWriteIndex.store (next, std::memory_order_release);
    notify();
    return true;
}

bool QuorvaneClient::sendNextQueuedMessage()
{
    juce::MemoryBlock message;

    {
        const juce::ScopedLock sl (queueLock);

        if (outgoing.empty())
            return false;

        // One message is taken per call and moved out under the lock. sendMessage runs outside the
        // lock, so queueMessage never waits on a send.
        message = std::move (outgoing.front());
        outgoing.pop_front();
        outgoingBytes -= message.getSize();
    }

    // A failed send drops the connection; the change is lost, as is every later one.
    sendMessage (message);
    return true;
}

bool QuorvaneClient::sendMidiBuffer()
{
    auto read = ringReadIndex.load (std::memory_order_relaxed);

    if (read == ringWriteIndex.load (std::memory_order_acquire))
        return false;

    // The buffer is zeroed so that unused record slots carry no marker. The full 676 bytes are
    // sent whatever the number of records, and readMidiRecord stops at the first zeroed slot.
    sendBuffer.fillWith (0);
    auto* bytes = static_cast<juce::uint8*> (sendBuffer.getData());
    writeLittleEndian32 (bytes, MidiBufferHeader);

    for (int record = 0; record < maxRecordsPerBuffer; ++record)
    {
        if (read == ringWriteIndex.load (std::memory_order_acquire))
            break;

        writeMidiRecord (bytes + 4 + record * midiRecordSize, messageRing[(size_t) read]);
        read = (read + 1) % ringCapacity;
        // The read index is published after each record, so the producer can reuse that slot at
        // once.
        ringReadIndex.store (read, std::memory_order_release);
    }

    // A failed send drops these records; there is no retry.
    sendMessage (sendBuffer);
    return true;
}

void QuorvaneClient::run()
{
    // The buffer is sized here, on the sender thread, the only thread that uses sendBuffer.
    sendBuffer.setSize ((size_t) midiBufferSize, true);

    // Waits for work instead of polling: producers wake it with notify().
    while (!threadShouldExit())
    {
        // Both kinds of message are tried on each pass so neither starves the other; the thread
        // sleeps only when neither had anything to send.
        const bool sentQueued = sendNextQueuedMessage();
        const bool sentMidi = sendMidiBuffer();

        if (!sentQueued && !sentMidi)
            wait (-1);
    }
}

} // namespace Quorvane
