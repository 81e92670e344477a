/*
 * Exercises the hub's connection server and its per-peer QuorvaneClient endpoints over real
 * loopback sockets. A fixture builds an application and its server in a temporary HOME and records
 * each endpoint made, each block handed on and each loss. Tests play the peer either with a
 * RawPeer that writes raw frames or with a ClientAppPeer that speaks the protocol. Helpers build
 * tree-change frames through a real juce::ValueTreeSynchroniser, or byte by byte for input no
 * well-behaved peer sends, and decode the hub's replies with PeerTreeChange. Most checks wait on
 * the message loop for a condition, because sends, posted steps and losses happen on other threads
 * or later turns of the loop.
 */
#include "ClientAppPeer.h"
#include "PeerTreeChange.h"
#include "QuorvaneApp.h"
#include "QuorvaneConnectionServer.h"
#include "RawPeer.h"
#include "TestSupport.h"
#include "ThreadCpuTime.h"
#include "ZepApp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>

using namespace ipctest;
using Quorvane::QuorvaneClient;
using P = ConnectionProperties;

namespace
{
// The hub's side for real: an application, its IPC server in the temporary HOME's port file,
// and a record of what the server reports.
class HubConnectionTest : public quorvanetest::TempHomeTest
{
protected:
    // The three callbacks keep the fixture's record in step with the server: endpoints holds the
    // live hub-side clients in connection order, handedOn every block the server passes on, and
    // lost counts every loss, so tests can wait on these instead of polling sockets.
    HubConnectionTest()
    {
        server.onConnectionMade = [this] (ZepIPC::Client* c)
        { endpoints.add (dynamic_cast<QuorvaneClient*> (c)); };
        // A lost client is removed by value, so endpoints[0] stays the oldest live connection; the
        // int argument is ignored.
        server.onConnectionLost = [this] (ZepIPC::Client* c, int)
        { endpoints.removeFirstMatchingValue (dynamic_cast<QuorvaneClient*> (c)); ++lost; };
        server.onMessageReceived = [this] (ZepIPC::Client*, const juce::MemoryBlock& m)
        { handedOn.add (m); };
    }

    // Returns whatever getBoundPort gives when the wait ends, so after a timeout the caller gets a
    // value that is not above 0 and its connect attempt fails.
    int waitForPort()
    {
        quorvanetest::runMessageLoopUntil ([&]
                                           { return server.getBoundPort() > 0; });
        return server.getBoundPort();
    }

    static bool waitFor (std::function<bool()> condition, int timeoutMs = 5000)
    {
        return quorvanetest::runMessageLoopUntil (std::move (condition), timeoutMs);
    }

    /** Connects the client to a listener of the test's own on a free port and returns the
        socket the listener accepted, standing in for the peer (null when anything fails). */
    static std::unique_ptr<juce::StreamingSocket> connectToOwnListener (QuorvaneClient& client)
    {
        // A port is reserved and then released so the test's own listener can bind it; any failure
        // along the way returns null, which callers check with ASSERT_NE.
        HeldPorts spare (1);
        if (!spare.isValid())
            return {};

        const auto port = spare.getFirstPort();
        spare.release();

        juce::StreamingSocket listener;
        if (!listener.createListener (port, "127.0.0.1") || !client.connectToSocket ("127.0.0.1", port, 1000))
            return {};

        // The accepted socket comes back as a raw pointer from JUCE and is owned by the returned
        // unique_ptr; destroying it closes the peer's end, which one test uses to make the client
        // notice a lost connection.
        return std::unique_ptr<juce::StreamingSocket> (listener.waitForNextConnection());
    }

    // Members are built in declaration order: the two trees must exist before zepApp and app take
    // them, and server is declared last because it takes app. In reverse order the server is
    // destroyed first.
    juce::ValueTree runtimeTree{ "RuntimeProperties" };
    juce::ValueTree appTree{ "AppProperties" };
    Zepsonic::ZepApp zepApp{ Zepsonic::ZepApp::noMainWindow, runtimeTree, appTree, "QuorvaneTest", "Ipc Test", "1.0" };
    Quorvane::QuorvaneApp app{ zepApp, runtimeTree, appTree };
    Quorvane::QuorvaneConnectionServer server{ app };

    juce::Array<QuorvaneClient*> endpoints;
    juce::Array<juce::MemoryBlock> handedOn;
    int lost = 0;
};

// Prefixes a body with a four-byte message kind. JUCE's writeInt writes little-endian, which
// matches how readTreeFrame reads the kind back with littleEndianInt.
juce::MemoryBlock withKind (juce::uint32 kind, const juce::MemoryBlock& body = {})
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) kind);
    out.write (body.getData(), body.getSize());
    return out.getMemoryBlock();
}

// A tree change as juce::ValueTreeSynchroniser encodes it, made by a real synchroniser.
juce::MemoryBlock encodedChange (const std::function<void (juce::ValueTree&)>& change)
{
    // ValueTreeSynchroniser reports each change through stateChanged; only the most recent
    // encoding is kept, so after one change it holds exactly that change's bytes.
    struct Capture : juce::ValueTreeSynchroniser
    {
        using juce::ValueTreeSynchroniser::ValueTreeSynchroniser;
        void stateChanged (const void* d, size_t n) override { last = juce::MemoryBlock (d, n); }
        juce::MemoryBlock last;
    };

    // The child is appended before the synchroniser is attached, so that addition is never
    // captured, yet child 0 exists for the "change inside a child tree" case to modify.
    juce::ValueTree tree ("PartiDevice");
    tree.appendChild (juce::ValueTree ("Child"), nullptr);
    Capture capture (tree);
    change (tree);
    return withKind (QuorvaneClient::TreeSyncHeader, capture.last);
}

juce::MemoryBlock propertyChange (const juce::Identifier& key, const juce::var& value)
{
    return encodedChange ([&] (juce::ValueTree& t)
                          { t.setProperty (key, value, nullptr); });
}

// Hand-made change bodies for what no well-behaved peer sends.
juce::MemoryBlock rawChange (const std::function<void (juce::MemoryOutputStream&)>& write)
{
    juce::MemoryOutputStream out;
    write (out);
    return withKind (QuorvaneClient::TreeSyncHeader, out.getMemoryBlock());
}

// Returns nothing for a frame shorter than the four-byte kind or of any other kind, and otherwise
// parses the body after the kind.
std::optional<Quorvane::PeerTreeChange> readTreeFrame (const juce::MemoryBlock& frame)
{
    if (frame.getSize() < 4 || juce::ByteOrder::littleEndianInt (frame.getData()) != QuorvaneClient::TreeSyncHeader)
        return {};

    return Quorvane::PeerTreeChange::read (static_cast<const char*> (frame.getData()) + 4, frame.getSize() - 4);
}

// Each note gives a different carriedValue, for example 0x01020304 + 64 for note 64, so a decoded
// record can be matched to the one that was written.
QuorvaneMessage makeMidi (int note)
{
    QuorvaneMessage m (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100));
    m.carriedValue = 0x01020304u + (juce::uint32) note;
    m.destinationAddress = { 127, 0, 0, 1 };
    m.flags = 0x4004;
    return m;
}
} // namespace

//==============================================================================
TEST_F (HubConnectionTest, TheClientFirstHearsTheRegistrationWritesNeverTheDefaults)
{
    const auto port = waitForPort();
    // This replaces the fixture's handler, so endpoints stays empty in this test; the registration
    // writes TcpPort and ConnectionEstablished with false as the third argument.
    server.onConnectionMade = [this, port] (ZepIPC::Client* c)
    {
        auto* client = dynamic_cast<QuorvaneClient*> (c);
        client->setValue (port, P::TcpPortId, false);
        client->setValue (true, P::ConnectionEstablishedId, false);
    };

    int made = 0;
    // The handler is copied before it is replaced; a wrapper that called server.onConnectionMade
    // itself would call itself for ever.
    auto registration = server.onConnectionMade;
    server.onConnectionMade = [&] (ZepIPC::Client* c)
    { registration (c); ++made; };

    RawPeer peer;
    ASSERT_TRUE (peer.connect (port));
    ASSERT_TRUE (waitFor ([&]
                          { return made == 1; }));
    quorvanetest::runMessageLoopFor (100); // lets the posted "UsedPorts" write go out

    juce::StringArray keys;

    // Exactly three tree frames are expected in order: the two registration writes, then the
    // posted UsedPorts. The first must carry the bound port.
    for (int i = 0; i < 3; ++i)
    {
        auto frame = peer.readFrame();
        ASSERT_TRUE (frame.has_value());
        auto change = readTreeFrame (*frame);
        ASSERT_TRUE (change.has_value());
        keys.add (change->keyName);

        if (i == 0)
        {
            EXPECT_EQ ((int) change->value, port);
        }
    }

    EXPECT_EQ (keys, juce::StringArray ({ "TcpPort", "ConnectionEstablished", "UsedPorts" }));

    // The posted "UsedPorts" 0 adds the key: that is its one report, not one more for an
    // unchanged value.
    auto extra = peer.readFrame (300);
    // A 300 ms wait must find no fourth frame. Any extra frame is named by its key in the failure
    // message.
    EXPECT_FALSE (extra.has_value()) << "a second frame: " << (extra.has_value() ? readTreeFrame (*extra)->keyName : juce::String());
}

//==============================================================================
// The frames the hub sends, byte for byte, worked out by hand from the tree-change format:
// the frame header (magic, little-endian size), the message kind, the change type 1 (property
// changed), an empty path (its count 0), the key with its terminating zero, and the value as
// a compressed size (a byte giving the number of size bytes, then the size) followed by the
// value's type marker and its bytes.
TEST_F (HubConnectionTest, TreeChangeFramesHaveTheFormatsExactBytes)
{
    struct Case
    {
        const char* name;
        std::function<void (QuorvaneClient&)> write;
        std::vector<juce::uint8> expected;
    };

    // The magic is compared on its own because each case's expected bytes start after it, with the
    // little-endian size.
    const std::vector<juce::uint8> frameMagic{ 0x2c, 0x9e, 0xb4, 0xf2 };

    const Case cases[] = {
        { "int", [] (QuorvaneClient& c)
          { c.setValue (0x01020304, P::NumExistingPortsId, false); },
          { 0x1e, 0, 0, 0, // kind 4, type and path 2, key 17, value 7: 30 bytes
            0xde, 0xbc, 0x3a, 0x12, 1, 0, 'N', 'u', 'm', 'E', 'x', 'i', 's', 't', 'i', 'n', 'g', 'P', 'o', 'r', 't', 's', 0, 1, 5, 1, 0x04, 0x03, 0x02, 0x01 } },
        { "bool true", [] (QuorvaneClient& c)
          { c.setValue (true, P::PortSetupRunningId, false); },
          { 0x1a, 0, 0, 0, // 4 + 2 + 17 + 3: 26 bytes
            0xde, 0xbc, 0x3a, 0x12, 1, 0, 'P', 'o', 'r', 't', 'S', 'e', 't', 'u', 'p', 'R', 'u', 'n', 'n', 'i', 'n', 'g', 0, 1, 1, 2 } },
        { "int64", [] (QuorvaneClient& c)
          { c.setValue ((juce::int64) 0x8000000000000001LL, P::FreePortsId, false); },
          { 0x1b, 0, 0, 0, // 4 + 2 + 10 + 11: 27 bytes
            0xde, 0xbc, 0x3a, 0x12, 1, 0, 'F', 'r', 'e', 'e', 'P', 'o', 'r', 't', 's', 0, 1, 9, 6, 0x01, 0, 0, 0, 0, 0, 0, 0x80 } },
        { "text", [] (QuorvaneClient& c)
          { c.setValue (juce::String (juce::CharPointer_UTF8 ("a\xc3\xa9")), P::MessageId, false); },
          { 0x15, 0, 0, 0, // 4 + 2 + 8 + 7: 21 bytes
            0xde, 0xbc, 0x3a, 0x12, 1, 0, 'M', 'e', 's', 's', 'a', 'g', 'e', 0, 1, 5, 5, 'a', 0xc3, 0xa9, 0 } },
        { "bool false", [] (QuorvaneClient& c)
          { c.setValue (false, P::PortSetupRunningId, false); },
          { 0x1a, 0, 0, 0, 0xde, 0xbc, 0x3a, 0x12, 1, 0, 'P', 'o', 'r', 't', 'S', 'e', 't', 'u', 'p', 'R', 'u', 'n', 'n', 'i', 'n', 'g', 0, 1, 1, 3 } },
    };

    // RawPeer stands for the peer, so every byte the hub sends can be read straight from its
    // socket.
    const auto port = waitForPort();
    RawPeer peer;
    ASSERT_TRUE (peer.connect (port));
    ASSERT_TRUE (waitFor ([&]
                          { return endpoints.size() == 1; }));
    quorvanetest::runMessageLoopFor (100);

    // What the connection sends by itself first ("UsedPorts" 0) is not part of the table.
    ASSERT_TRUE (peer.readFrame().has_value());

    // Each write goes through endpoints[0], the hub side of this one peer, and the frame it
    // produces is read in two parts: four bytes of magic, then exactly as many bytes as the case
    // expects.
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.write (*endpoints[0]);

        juce::uint8 header[4];
        ASSERT_EQ (peer.socket.read (header, 4, true), 4);
        EXPECT_EQ (std::vector<juce::uint8> (header, header + 4), frameMagic);

        // Reading exactly the expected length keeps the cases in step: a frame longer than
        // expected would leave bytes behind and make the next case's magic check fail.
        std::vector<juce::uint8> rest (c.expected.size());
        ASSERT_EQ (peer.socket.read (rest.data(), (int) rest.size(), true), (int) rest.size());
        EXPECT_EQ (rest, c.expected);
    }
}

TEST_F (HubConnectionTest, TreeChangesTravelBothWaysBetweenTwoRealEndpoints)
{
    waitForPort();
    // The peer finds the hub through the port file in the temporary HOME, so waitForPort first
    // makes sure the server has bound and published.
    quorvanetest::ClientAppPeer peer (Quorvane::quorvaneIpcServerFile ("Quorvane"));
    ASSERT_TRUE (waitFor ([&]
                          { return endpoints.size() == 1 && peer.numConnectionsMade == 1; }));

    auto* hubSide = endpoints[0];
    juce::String productSeen;
    hubSide->productNameChanged = [&] (juce::String name)
    { productSeen = name; };

    // The product name reaches the hub through productNameChanged. DeviceIdentifier is sent as
    // 300, yet the hub is expected to see 44, which is 300 − 256, the low byte.
    peer.tree.state.setProperty (P::ProductNameId, "Partiscope", nullptr);
    peer.tree.state.setProperty (P::DeviceIdentifierId, 300, nullptr);
    ASSERT_TRUE (waitFor ([&]
                          { return productSeen == "Partiscope"; }));
    EXPECT_TRUE (waitFor ([&]
                          { return hubSide->remoteIdentifier == 44; }));

    // One value is sent with setAsync and one with setValue, and both must reach the peer's tree.
    // Setting ServerIdentifier to 12 must also set the hub side's localIdentifier and its own
    // address's AppId.
    hubSide->setAsync ((juce::int64) 0xf0, P::AssigendPortsId, false);
    hubSide->setValue (12, P::ServerIdentifierId, true);
    ASSERT_TRUE (waitFor ([&]
                          { return peer.tree.state[P::AssigendPortsId] == juce::var ((juce::int64) 0xf0); }));
    EXPECT_EQ (peer.tree.state[P::ServerIdentifierId], juce::var (12));
    EXPECT_EQ (hubSide->localIdentifier, 12);
    EXPECT_EQ (hubSide->ownAddress.AppId, 12);
}

TEST_F (HubConnectionTest, BlocksOfEveryKindButTreeChangesAreHandedOn)
{
    const auto port = waitForPort();
    RawPeer peer;
    ASSERT_TRUE (peer.connect (port));
    ASSERT_TRUE (waitFor ([&]
                          { return endpoints.size() == 1; }));

    // A buffer of midiBufferSize bytes is zeroed, starts with the buffer header and holds two MIDI
    // records; the bytes after them stay zero.
    juce::MemoryBlock buffer ((size_t) QuorvaneClient::midiBufferSize, true);
    auto* bytes = static_cast<juce::uint8*> (buffer.getData());
    QuorvaneClient::writeLittleEndian32 (bytes, QuorvaneClient::MidiBufferHeader);
    QuorvaneClient::writeMidiRecord (bytes + 4, makeMidi (60));
    QuorvaneClient::writeMidiRecord (bytes + 4 + QuorvaneClient::midiRecordSize, makeMidi (61));

    juce::MemoryBlock record ((size_t) QuorvaneClient::midiRecordSize, true);
    QuorvaneClient::writeMidiRecord (static_cast<juce::uint8*> (record.getData()), makeMidi (62));

    // Five blocks are sent: three bytes with no kind, an unknown kind, a MIDI buffer, a single
    // MIDI record and a tree change. The first four must be handed on unchanged and in order,
    // while the tree change is applied to the endpoint's state instead.
    const juce::MemoryBlock blocks[] = { juce::MemoryBlock ("abc", 3), withKind (0x11223344, juce::MemoryBlock ("x", 1)),
                                         buffer, record, propertyChange (P::ProductNameId, "Partiscope") };

    for (auto& b : blocks)
        ASSERT_TRUE (peer.sendFrame (b));

    ASSERT_TRUE (waitFor ([&]
                          { return handedOn.size() == 4; }));
    // The extra 50 ms lets a wrongly handed-on fifth block arrive before the count is checked.
    quorvanetest::runMessageLoopFor (50);

    ASSERT_EQ (handedOn.size(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (handedOn[i], blocks[i]) << i;

    EXPECT_EQ (endpoints[0]->state[P::ProductNameId], juce::var ("Partiscope"));
}

TEST_F (HubConnectionTest, MidiRecordsRoundTrip)
{
    juce::uint8 bytes[QuorvaneClient::midiRecordSize];
    QuorvaneClient::writeMidiRecord (bytes, makeMidi (64));

    // A written record starts with the record marker. The decoded copy must carry the same value,
    // address, flags and note-on.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), QuorvaneClient::MidiRecordMarker);
    EXPECT_EQ (bytes[16], 3);

    QuorvaneMessage decoded;
    ASSERT_TRUE (QuorvaneClient::readMidiRecord (bytes, sizeof (bytes), decoded));
    EXPECT_EQ (decoded.carriedValue, makeMidi (64).carriedValue);
    EXPECT_EQ (decoded.destinationAddress, (QuorvaneAddress{ 127, 0, 0, 1 }));
    EXPECT_EQ (decoded.flags, 0x4004u);
    EXPECT_TRUE (decoded.midi.isNoteOn());
    EXPECT_EQ (decoded.midi.getNoteNumber(), 64);

    // With the first byte flipped, the marker no longer matches and the read is refused.
    bytes[0] ^= 0xff;
    EXPECT_FALSE (QuorvaneClient::readMidiRecord (bytes, sizeof (bytes), decoded));
    EXPECT_FALSE (QuorvaneClient::readMidiRecord (bytes, 20, decoded));
}

TEST_F (HubConnectionTest, ASenderCycleCarriesAtMost32RecordsAndTheRingWraps)
{
    // The client connects to the test's own listener, so the test reads exactly what its sender
    // thread writes.
    QuorvaneClient client (app, {}, false);
    auto accepted = connectToOwnListener (client);
    ASSERT_NE (accepted, nullptr);

    // Both ring indices start at 980, so the 40 queued records run past the ring's end. The sender
    // thread is started only after all 40 are queued, so its first cycle finds them all waiting.
    client.ringReadIndex = 980;
    client.ringWriteIndex = 980;

    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE (client.queueMidiMessage (makeMidi (i)));

    client.startThread();

    // Each block is read as an eight-byte header, whose second four bytes give the body size in
    // little-endian, followed by that many body bytes. An empty block comes back when the header
    // cannot be read.
    auto readBlock = [&]() -> juce::MemoryBlock
    {
        juce::uint8 header[8];
        if (accepted->read (header, 8, true) != 8)
            return {};
        juce::MemoryBlock body (juce::ByteOrder::littleEndianInt (header + 4), true);
        accepted->read (body.getData(), (int) body.getSize(), true);
        return body;
    };

    const auto first = readBlock();
    const auto second = readBlock();
    ASSERT_EQ (first.getSize(), (size_t) QuorvaneClient::midiBufferSize);
    ASSERT_EQ (second.getSize(), (size_t) QuorvaneClient::midiBufferSize);

    // Counts records one after another until the buffer would overflow or a record fails to
    // decode; the zeroed space after the last record fails the marker check, which ends the count.
    auto countRecords = [] (const juce::MemoryBlock& b)
    {
        auto* bytes = static_cast<const juce::uint8*> (b.getData());
        int n = 0;
        QuorvaneMessage m;

        while (4 + (n + 1) * QuorvaneClient::midiRecordSize <= (int) b.getSize() && QuorvaneClient::readMidiRecord (bytes + 4 + n * QuorvaneClient::midiRecordSize, QuorvaneClient::midiRecordSize, m))
            ++n;

        return n;
    };

    EXPECT_EQ (juce::ByteOrder::littleEndianInt (first.getData()), QuorvaneClient::MidiBufferHeader);
    // 40 queued records go out as one full cycle of 32 and a second of 8, and each buffer keeps
    // its full size, padded with zeros.
    EXPECT_EQ (countRecords (first), 32);
    EXPECT_EQ (countRecords (second), 8);

    auto* tail = static_cast<const juce::uint8*> (second.getData()) + 4 + 8 * QuorvaneClient::midiRecordSize;
    EXPECT_TRUE (std::all_of (tail, static_cast<const juce::uint8*> (second.getData()) + second.getSize(), [] (juce::uint8 b)
                              { return b == 0; }));
    // Reading 40 records from 980 ends at 20 only by wrapping. Since index 980 is valid and (980 +
    // 40) has to wrap to 20, the ring holds 1000 slots: 1020 − 1000 = 20.
    EXPECT_EQ (client.ringReadIndex.load(), 20);
}

TEST_F (HubConnectionTest, ATreeChangeWithoutAConnectionChangesNothing)
{
    // The subclass only makes messageReceived callable, so a change can be fed in without any
    // socket.
    struct Exposed : QuorvaneClient
    {
        using QuorvaneClient::messageReceived;
        using QuorvaneClient::QuorvaneClient;
    };

    Exposed client (app, {}, false);
    client.messageReceived (propertyChange (P::ProductNameId, "Partiscope"));
    // A client that never connected has no valid state tree, and a tree change must not create
    // one.
    EXPECT_FALSE (client.state.isValid());
}

TEST_F (HubConnectionTest, ATreeChangeAfterTheConnectionWasLostChangesNothing)
{
    struct Exposed : QuorvaneClient
    {
        using QuorvaneClient::messageReceived;
        using QuorvaneClient::QuorvaneClient;
    };

    Exposed client (app, {}, false);
    // The sender thread runs before connecting. synchroniser turning non-null marks the connection
    // as set up and able to apply changes.
    client.startThread();
    auto accepted = connectToOwnListener (client);
    ASSERT_NE (accepted, nullptr);
    ASSERT_TRUE (waitFor ([&]
                          { return client.synchroniser != nullptr; }));

    client.messageReceived (propertyChange (P::ProductNameId, "Partiscope"));
    ASSERT_EQ (client.state[P::ProductNameId], juce::var ("Partiscope"));

    // Destroying the accepted socket closes the peer's end. The client must then drop its
    // synchroniser, after which a further change leaves the stored name as it was.
    accepted.reset();
    ASSERT_TRUE (waitFor ([&]
                          { return client.synchroniser == nullptr; }));

    client.messageReceived (propertyChange (P::ProductNameId, "Partiscope Lite"));
    EXPECT_EQ (client.state[P::ProductNameId], juce::var ("Partiscope"));
}

TEST_F (HubConnectionTest, TheSenderThreadSleepsUntilThereIsWork)
{
    const auto port = waitForPort();
    RawPeer peer;
    ASSERT_TRUE (peer.connect (port));
    ASSERT_TRUE (waitFor ([&]
                          { return endpoints.size() == 1; }));
    auto* endpoint = endpoints[0];
    ASSERT_TRUE (endpoint->isThreadRunning());

    // Idle for half a second: a thread that polled would use most of it.
    const auto cpuBefore = threadCpuMs (endpoint->getThreadId());
    quorvanetest::runMessageLoopFor (500);
    const auto cpuUsed = threadCpuMs (endpoint->getThreadId()) - cpuBefore;
    ASSERT_GE (cpuBefore, 0.0);
    EXPECT_LT (cpuUsed, 50.0);

    // Work wakes it at once (the posted "UsedPorts" 0 went out first, while it was idle).
    endpoint->setValue (7, P::NumExistingPortsId, true);
    std::optional<Quorvane::PeerTreeChange> change;

    // Up to three frames are read, stopping at the NumExistingPorts change, because frames sent
    // earlier may still be waiting ahead of it.
    for (int i = 0; i < 3 && !(change.has_value() && change->keyName == P::NumExistingPortsId.toString()); ++i)
    {
        auto frame = peer.readFrame (2000);
        ASSERT_TRUE (frame.has_value());
        change = readTreeFrame (*frame);
        ASSERT_TRUE (change.has_value());
    }

    EXPECT_EQ (change->keyName, P::NumExistingPortsId.toString());
    EXPECT_EQ ((int) change->value, 7);
}

TEST_F (HubConnectionTest, PostedStepsDoNothingOnceTheServerIsGone)
{
    // A server of the test's own, besides the fixture's, so it can be destroyed while a step for
    // it is still waiting.
    auto doomed = std::make_unique<Quorvane::QuorvaneConnectionServer> (app);
    quorvanetest::runMessageLoopUntil ([&]
                                       { return doomed->getBoundPort() > 0; });
    int made = 0;
    doomed->onConnectionMade = [&] (ZepIPC::Client*)
    { ++made; };

    RawPeer peer;
    ASSERT_TRUE (peer.connect (doomed->getBoundPort()));
    ASSERT_TRUE (waitFor ([&]
                          { return made == 1; }));

    int lostReported = 0;
    doomed->onConnectionLost = [&] (ZepIPC::Client*, int)
    { ++lostReported; };

    peer.close();
    // The message loop is not run during this sleep, so the loss handling cannot run yet. The
    // assertion below checks that the client is still listed when the server is destroyed.
    juce::Thread::sleep (100); // the loss is now posted, not yet handled
    ASSERT_EQ (doomed->clients.size(), 1) << "the loss must still be waiting when the server goes";
    doomed.reset();

    quorvanetest::runMessageLoopFor (100);
    EXPECT_EQ (lostReported, 0) << "a step posted for a server that is gone reached it";
}

//==============================================================================
// Whatever a local peer sends changes at most its own connection's tree, and the hub goes on
// serving a well-behaved client after each case.
TEST_F (HubConnectionTest, BadInputFromAPeerIsContained)
{
    // A full sync, type 2, whose tree nests 50,000 levels. Each level writes the name "T", zero
    // properties and one child, and the last level writes zero children.
    const auto deepFullSync = rawChange ([] (juce::MemoryOutputStream& out)
                                         {
        out.writeByte (2);

        for (int level = 0; level < 50000; ++level)
        {
            out.writeString ("T");
            out.writeCompressedInt (0);
            out.writeCompressedInt (level < 49999 ? 1 : 0);
        } });

    // A property change whose value claims to be an array of 2^31−1 elements, with no element
    // bytes following.
    const auto hugeArray = rawChange ([] (juce::MemoryOutputStream& out)
                                      {
        out.writeByte (1);
        out.writeCompressedInt (0);
        out.writeString ("ProductName");
        out.writeCompressedInt (6);
        out.writeByte (7);
        out.writeCompressedInt (0x7fffffff); });

    // A child-added change, type 3, at index 0 of the root, whose tree "Child" declares 2^31−1
    // properties and supplies none.
    const auto hugePropertyCount = rawChange ([] (juce::MemoryOutputStream& out)
                                              {
        out.writeByte (3);
        out.writeCompressedInt (0);
        out.writeCompressedInt (0);
        out.writeString ("Child");
        out.writeCompressedInt (0x7fffffff); });

    // A property value of binary data, written by juce::var itself.
    const auto binaryValue = rawChange ([] (juce::MemoryOutputStream& out)
                                        {
        out.writeByte (1);
        out.writeCompressedInt (0);
        out.writeString ("ProductName");
        juce::var (juce::MemoryBlock ("abcd", 4)).writeToStream (out); });

    const auto childChange = encodedChange ([] (juce::ValueTree& t)
                                            { t.getChild (0).setProperty (P::ProductNameId, "x", nullptr); });
    const auto childAdded = encodedChange ([] (juce::ValueTree& t)
                                           { t.appendChild (juce::ValueTree ("Extra"), nullptr); });

    // connectionLost says whether the hub must drop the peer. keyThatMustNotChange, when valid,
    // names a property whose value before and after the bad input must match.
    struct Case
    {
        const char* name;
        std::function<void (RawPeer&)> send;
        bool connectionLost;
        juce::Identifier keyThatMustNotChange;
    };

    // Wraps a block as a send step; the lambda copies the block, so the step stays usable after
    // the temporary it was built from is gone.
    auto frame = [] (juce::MemoryBlock b)
    { return [b] (RawPeer& p)
      { p.sendFrame (b); }; };

    // The first three cases break the framing itself and must cost the peer its connection. Every
    // other case is a well-framed change that must be ignored or refused while the connection
    // stays open.
    const Case cases[] = {
        { "frame larger than 1 MiB", [] (RawPeer& p)
          { p.sendHeader (RawPeer::magic, 0x7fffffff); },
          true,
          {} },
        { "wrong magic number", [] (RawPeer& p)
          { p.sendHeader (0xdeadbeef, 8); },
          true,
          {} },
        { "header cut short", [] (RawPeer& p)
          { p.sendBytes ("\x2c\x9e", 2); p.socket.close(); },
          true,
          {} },
        { "full sync 50,000 levels deep", frame (deepFullSync), false, {} },
        { "array declaring 2^31-1 elements", frame (hugeArray), false, P::ProductNameId },
        { "child tree declaring 2^31-1 properties", frame (hugePropertyCount), false, {} },
        { "binary value", frame (binaryValue), false, P::ProductNameId },
        { "change inside a child tree", frame (childChange), false, {} },
        { "child added", frame (childAdded), false, {} },
        { "hub-only key AssignedPorts", frame (propertyChange (P::AssigendPortsId, (juce::int64) -1)), false, P::AssigendPortsId },
        { "hub-only key TcpPort", frame (propertyChange (P::TcpPortId, 1)), false, P::TcpPortId },
        { "hub-only key PortSetupRunning", frame (propertyChange (P::PortSetupRunningId, true)), false, P::PortSetupRunningId },
        { "empty key name", frame (rawChange ([] (juce::MemoryOutputStream& o)
                                              { o.writeByte (1); o.writeByte (0); o.writeByte (0); juce::var (1).writeToStream (o); })),
          false,
          {} },
        { "truncated value", frame (rawChange ([] (juce::MemoryOutputStream& o)
                                               { o.writeByte (1); o.writeByte (0); o.writeString ("ProductName"); o.writeCompressedInt (5); o.writeByte (1); })),
          false, P::ProductNameId },
    };

    const auto port = waitForPort();

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts with no clients left, so endpoints[0] below is the bad peer's endpoint
        // and not one left over from the last case.
        ASSERT_TRUE (waitFor ([&]
                              { return server.clients.isEmpty(); })); // the last case's peers are gone
        endpoints.clearQuick();
        const auto lostBefore = lost;

        RawPeer bad;
        ASSERT_TRUE (bad.connect (port));
        ASSERT_TRUE (waitFor ([&]
                              { return endpoints.size() == 1; }));
        auto* badEndpoint = endpoints[0];
        // A deep copy of the tree is taken, so the state before the bad input can be compared
        // after the hub has processed it.
        const auto treeBefore = badEndpoint->state.createCopy();

        c.send (bad);

        if (c.connectionLost)
        {
            EXPECT_TRUE (waitFor ([&]
                                  { return lost == lostBefore + 1; },
                                  3000));
        }
        else
        {
            // A control change sent after the bad one proves the bad one has been processed.
            bad.sendFrame (propertyChange ("Marker", 1));
            ASSERT_TRUE (waitFor ([&]
                                  { return badEndpoint->state.hasProperty ("Marker"); }));
            EXPECT_EQ (lost, lostBefore);
            // No case may add a child to the endpoint's tree, whether by a full sync, a child
            // addition or a change inside a child.
            EXPECT_EQ (badEndpoint->state.getNumChildren(), 0);

            if (c.keyThatMustNotChange.isValid())
            {
                EXPECT_EQ (badEndpoint->state[c.keyThatMustNotChange], treeBefore[c.keyThatMustNotChange]);
            }

            // The bad peer is closed and its loss awaited, so the next step checks only the
            // well-behaved client.
            bad.close();
            ASSERT_TRUE (waitFor ([&]
                                  { return lost == lostBefore + 1; }));
        }

        // The hub still accepts and serves a well-behaved client.
        endpoints.clearQuick();
        // After every case, a fresh protocol-speaking client must still connect through the port
        // file and get its product name applied.
        quorvanetest::ClientAppPeer good (Quorvane::quorvaneIpcServerFile ("Quorvane"), false);
        ASSERT_TRUE (waitFor ([&]
                              { return endpoints.size() == 1 && good.numConnectionsMade == 1; }));
        good.tree.state.setProperty (P::ProductNameId, "Partiscope Lite", nullptr);
        ASSERT_TRUE (waitFor ([&]
                              { return endpoints[0]->state[P::ProductNameId] == juce::var ("Partiscope Lite"); }));
    }
}

TEST_F (HubConnectionTest, APeerThatStopsReadingNeverBlocksTheMessageThread)
{
    const auto port = waitForPort();
    RawPeer sleeper; // connects and never reads
    ASSERT_TRUE (sleeper.connect (port));
    ASSERT_TRUE (waitFor ([&]
                          { return endpoints.size() == 1; }));
    auto* endpoint = endpoints[0];

    // Each value is 60,000 characters plus the loop index, so every setValue is a new value.
    // Without a reader, the socket buffers fill within a few sends.
    const juce::String big = juce::String::repeatedString ("x", 60000);

    // Judged call by call, not by the whole loop, whose time grows with the machine's load: a
    // change that waited for the peer would wait until the stalled send drops the connection,
    // or for ever, while one that is only slow returns well within that limit.
    double longestCallMs = 0.0;

    // The loop ends early once the hub drops the stalled peer. Each call is timed together with
    // one pass of the dispatch loop.
    for (int i = 0; i < 500 && lost == 0; ++i)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        endpoint->setValue (big + juce::String (i), P::AvailableInputDevicesId, true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        longestCallMs = juce::jmax (longestCallMs, juce::Time::getMillisecondCounterHiRes() - start);
    }

    // No single call may take as long as sendStallLimitMs. The loss must then come within that
    // limit plus a margin.
    EXPECT_LT (longestCallMs, (double) QuorvaneClient::sendStallLimitMs);
    EXPECT_TRUE (waitFor ([&]
                          { return lost == 1; },
                          QuorvaneClient::sendStallLimitMs + 5000));
}

TEST (QuorvaneIpcServerFile, FollowsHomeKeepsTheFirstCompanyAndAlwaysExists)
{
    // A file is created on each call: deleting it and asking again recreates it at the same path.
    juce::File first;

    {
        quorvanetest::TempHome home;
        first = Quorvane::quorvaneIpcServerFile ("Quorvane");
        EXPECT_EQ (first, home.getAppDataFolder().getChildFile ("Quorvane/Quorvane Hub/ipcserver"));
        EXPECT_TRUE (first.existsAsFile());

        first.deleteFile();
        EXPECT_EQ (Quorvane::quorvaneIpcServerFile ("Quorvane"), first);
        EXPECT_TRUE (first.existsAsFile()) << "a file deleted meanwhile is created again";
    }

    // Another HOME (another test in the same process, another user) has its own file.
    quorvanetest::TempHome other;
    // Under a new HOME the file moves, but its company folder is still the first call's
    // "Quorvane", not "Another Company".
    const auto second = Quorvane::quorvaneIpcServerFile ("Another Company");
    EXPECT_EQ (second.getParentDirectory().getParentDirectory().getFileName(), "Quorvane") << "the first call's company stays";
    EXPECT_NE (second, first);
    EXPECT_TRUE (second.isAChildOf (other.getHome()));
    EXPECT_TRUE (second.existsAsFile());
}

//==============================================================================
TEST_F (HubConnectionTest, AtTheCapTheOldestPeerThatHasNotNamedItsProductMakesRoom)
{
    const auto port = waitForPort();
    // maxOpenConnections peers fill the server. Only the first sends anything, a product name.
    juce::OwnedArray<RawPeer> peers;

    // The first peer names its product; the others never send a byte.
    for (int i = 0; i < ZepIPC::ConnectionServer::maxOpenConnections; ++i)
    {
        ASSERT_TRUE (peers.add (new RawPeer())->connect (port));

        if (i == 0)
        {
            ASSERT_TRUE (peers[0]->sendFrame (propertyChange (P::ProductNameId, "Partiscope")));
        }
    }

    // Each endpoint starts two threads: under a thread sanitizer 64 of them take seconds.
    ASSERT_TRUE (waitFor ([&]
                          { return endpoints.size() == ZepIPC::ConnectionServer::maxOpenConnections; },
                          30000));
    // The first endpoint must have taken in its product name before the newcomer arrives, so it
    // counts as identified when room is made.
    ASSERT_TRUE (waitFor ([&]
                          { return endpoints[0]->hasIdentifiedItself(); }));

    RawPeer newcomer;
    ASSERT_TRUE (newcomer.connect (port));

    // The newcomer over the cap pushes out peers[1], the oldest that never named a product, while
    // peers[0] and the newcomer stay open; exactly one loss is reported.
    EXPECT_TRUE (peers[1]->waitUntilClosedByServer (3000)) << "the oldest idle peer gives way";
    EXPECT_FALSE (newcomer.waitUntilClosedByServer (300)) << "the newcomer is served";
    EXPECT_FALSE (peers[0]->waitUntilClosedByServer (100)) << "a peer that named its product is never pushed out";
    EXPECT_TRUE (waitFor ([&]
                          { return lost == 1; }));
}

TEST_F (HubConnectionTest, APeersNumberWithNoIntegerValueReadsAsNothing)
{
    const auto port = waitForPort();
    RawPeer peer;
    ASSERT_TRUE (peer.connect (port));
    ASSERT_TRUE (waitFor ([&]
                          { return endpoints.size() == 1; }));
    auto& hubSide = *endpoints[0];

    juce::Array<juce::int64> ports;
    juce::Array<int> bytes;
    // Port-selection changes are recorded as int64 masks and byte-valued changes as bytes, in both
    // cases in one list per kind.
    hubSide.wantedPortsChanged = [&] (Quorvane::PortSelection s)
    { ports.add (s.toInt64()); };
    hubSide.usedPortsChanged = [&] (Quorvane::PortSelection s)
    { ports.add (s.toInt64()); };
    hubSide.deviceTypeChanged = [&] (juce::uint8 b)
    { bytes.add (b); };
    hubSide.deviceIdentifierChanged = [&] (juce::uint8 b)
    { bytes.add (b); };

    // Five doubles with no integer value, each sent to two port keys and two byte keys, give 5 × 2
    // = 10 reports in each list, all of which must read as 0.
    const double values[] = { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(), 1.0e300, -1.0e300 };
    const juce::Identifier* portKeys[] = { &P::WantedPortsId, &P::UsedPortsId };
    const juce::Identifier* byteKeys[] = { &P::DeviceTypeId, &P::DeviceIdentifierId };

    for (auto value : values)
    {
        for (auto* key : portKeys)
            ASSERT_TRUE (peer.sendFrame (propertyChange (*key, value)));

        for (auto* key : byteKeys)
            ASSERT_TRUE (peer.sendFrame (propertyChange (*key, value)));
    }

    ASSERT_TRUE (waitFor ([&]
                          { return ports.size() == 10 && bytes.size() == 10; }));

    for (auto p : ports)
        EXPECT_EQ (p, 0) << "a mask with no integer value selects no port";

    for (auto b : bytes)
        EXPECT_EQ (b, 0);
}

TEST_F (HubConnectionTest, KeysBeyondTheLimitNeverEnterJucesNamePool)
{
    const auto port = waitForPort();
    RawPeer peer;
    ASSERT_TRUE (peer.connect (port));
    ASSERT_TRUE (waitFor ([&]
                          { return endpoints.size() == 1; }));

    // The product first, so that its key is known; then far more new keys than a tree takes,
    // and one more that must be refused unseen.
    ASSERT_TRUE (peer.sendFrame (propertyChange (P::ProductNameId, "First")));

    // Twice the per-tree limit of new keys is sent, so most of them must be dropped.
    for (int i = 0; i < 2 * Quorvane::PeerTreeChange::maxPropertiesPerTree; ++i)
        ASSERT_TRUE (peer.sendFrame (propertyChange (juce::Identifier ("Filler" + juce::String (i)), i)));

    // A fresh UUID makes a name that no earlier test or run in this process can have pooled.
    const auto refusedName = "Refused" + juce::Uuid().toDashedString();
    ASSERT_TRUE (peer.sendFrame (rawChange ([&] (juce::MemoryOutputStream& out)
                                            {
        out.writeByte (1);
        out.writeCompressedInt (0);
        out.writeString (refusedName);
        juce::var (1).writeToStream (out); })));
    // The last product name is sent after the refused key, so its arrival shows that every earlier
    // frame has been processed.
    ASSERT_TRUE (peer.sendFrame (propertyChange (P::ProductNameId, "Last")));
    ASSERT_TRUE (waitFor ([&]
                          { return endpoints[0]->state[P::ProductNameId] == juce::var ("Last"); }));

    // The tree is expected to stay at exactly maxPropertiesPerTree properties: ProductName plus
    // the fillers that fitted.
    EXPECT_EQ (endpoints[0]->state.getNumProperties(), Quorvane::PeerTreeChange::maxPropertiesPerTree);

    // JUCE pools a name once and hands the pooled text out from then on: a text that the pool
    // has never seen comes back as the very text given to it.
    const juce::String probe (refusedName.toRawUTF8());
    const auto pooled = juce::StringPool::getGlobalPool().getPooledString (probe);
    EXPECT_EQ (pooled.getCharPointer().getAddress(), probe.getCharPointer().getAddress()) << "the refused key was made an identifier";
}

TEST_F (HubConnectionTest, AServerBeingDestroyedBuildsNoEndpointOnceItsOwnPartIsGone)
{
    // The accept thread holds on to an accepted connection while the server is destroyed; by
    // the time it builds the endpoint, the server must still be whole: the destructor stops
    // accepting before anything of it goes.
    std::atomic<bool> accepted{ false }, wholeWhenBuilding{ false };
    // The hook runs on the accept thread before it builds an endpoint. It holds that thread for
    // 300 ms while the server is destroyed on this one, then checks the server's dynamic type.
    ZepIPC::ConnectionServer::beforeBuildingEndpointForTests = [&] (ZepIPC::ConnectionServer& accepting)
    {
        accepted = true;
        juce::Thread::sleep (300);
        // Once the derived destructor has finished, the object's dynamic type is the base, so this
        // cast returning null would mean the endpoint is built on a half-destroyed server.
        wholeWhenBuilding = dynamic_cast<Quorvane::QuorvaneConnectionServer*> (&accepting) != nullptr;
    };

    auto doomed = std::make_unique<Quorvane::QuorvaneConnectionServer> (app);
    ASSERT_TRUE (waitFor ([&]
                          { return doomed->getBoundPort() > 0; }));

    RawPeer peer;
    ASSERT_TRUE (peer.connect (doomed->getBoundPort()));
    ASSERT_TRUE (waitFor ([&]
                          { return accepted.load(); }));

    doomed.reset();
    // The hook is static, so it is cleared here to keep it from running for servers in later
    // tests.
    ZepIPC::ConnectionServer::beforeBuildingEndpointForTests = nullptr;
    EXPECT_TRUE (wholeWhenBuilding.load());
}

TEST_F (HubConnectionTest, DestroyingAServerWhilePeersKeepConnectingIsSafe)
{
    // The accept thread must be stopped before any part of a server object goes; a sanitizer
    // build reports it otherwise, a plain build may crash.
    for (int round = 0; round < 5; ++round)
    {
        auto doomed = std::make_unique<Quorvane::QuorvaneConnectionServer> (app);
        ASSERT_TRUE (waitFor ([&]
                              { return doomed->getBoundPort() > 0; }));
        const auto port = doomed->getBoundPort();

        std::atomic<bool> stop{ false };
        // The connector keeps opening and closing connections until told to stop, so the
        // destruction below lands at varied points of accepting.
        std::thread connector ([&]
                               {
            // Short connections, a few hundred at most, so that the server stays busy
            // accepting without drowning the message thread in losses.
            for (int i = 0; i < 300 && ! stop; ++i)
            {
                RawPeer p;
                p.connect (port);
                juce::Thread::sleep (1);
            } });

        quorvanetest::runMessageLoopFor (20);
        // The server goes while connections may still be arriving. The connector is joined before
        // the next round, and the loop runs once more to drain any posted steps.
        doomed.reset();
        stop = true;
        connector.join();
        quorvanetest::runMessageLoopFor (20);
    }

    RawPeer late;
    // After the rounds the fixture's own server must still report its port and accept a
    // connection.
    EXPECT_GE (waitForPort(), 2) << "the fixture's own server still serves";
    EXPECT_TRUE (late.connect (server.getBoundPort()));
}
