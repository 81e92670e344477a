/*
 * Exercises the Bmidi port layer through its BMIDI_* calls and test hooks. It covers the
 * per-application port table, in which indices close up after a removal, and connecting, sending
 * and disconnecting. It also covers receive callbacks on the layer's own thread, injected failures
 * with the call log, removal racing a sending thread, and a reader that feeds its source back in.
 * The fixture resets the hooks before and after each test, so no ports or failures carry over
 * between tests.
 */
#include "JucePrinters.h"
#include "Bmidi.h"
#include "BmidiEndpoints.h"
#include "BmidiTestHooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Application id used by every test; ports added under "OtherApp" are kept in a separate table, as
// the first two tests check.
const juce::String app ("TestApp");

// Sink for a receive callback, which fires on the layer's thread. packets and thread are guarded
// by lock, and count is atomic so it can be read without the lock. It must outlive the connection
// that points at it.
struct ReceivedPackets
{
    std::mutex lock;
    std::vector<std::vector<juce::uint8>> packets;
    std::thread::id thread;
    std::atomic<int> count { 0 };

    // A static function because BMIDI_Connect takes a plain function pointer plus userData, and
    // userData must be a ReceivedPackets.
    static void callback (BMIDI_HANDLE_TYPE* handle, const unsigned char* data, int length, void* userData)
    {
        juce::ignoreUnused (handle);
        auto& self = *static_cast<ReceivedPackets*> (userData);
        const std::lock_guard<std::mutex> guard (self.lock);
        self.packets.emplace_back (data, data + length);
        // Recorded so a test can check that delivery ran on a thread other than its own.
        self.thread = std::this_thread::get_id();
        ++self.count;
    }
};

class BmidiLayerTest : public ::testing::Test
{
protected:
    void SetUp() override { Bmidi::TestHooks::reset(); }
    void TearDown() override { Bmidi::TestHooks::reset(); }

    // Returns -1 if the layer does not write the index; the EXPECT flags the failure but lets the
    // test go on.
    static int add (const juce::String& source, const juce::String& destination)
    {
        int index = -1;
        EXPECT_EQ (BMIDI_AddPort (app, source, destination, &index), bmidiOk);
        return index;
    }

    static juce::StringArray portNames()
    {
        juce::StringArray names;

        for (int i = 0; i < BMIDI_GetPortCount (app); ++i)
        {
            BmidiPortInfo info;
            EXPECT_EQ (BMIDI_GetPortInfo (app, i, info), bmidiOk);
            // A destination-only port has no source name, so the destination name stands in.
            names.add (info.sourceName.isNotEmpty() ? info.sourceName : info.destinationName);
        }

        return names;
    }
};
} // namespace

TEST_F (BmidiLayerTest, PortsHaveSidesAndIndicesShiftOnRemoval)
{
    // Index 0 has both sides, index 1 is source-only and index 2 is destination-only; the case
    // table shows sides as 3, 1 and 2 for these.
    EXPECT_EQ (add ("A", "A"), 0);
    EXPECT_EQ (add ("B", ""), 1);
    EXPECT_EQ (add ("", "C"), 2);

    struct Case
    {
        int index, sides;
        const char *source, *destination;
    };

    for (const auto& c : { Case { 0, 3, "A", "A" }, Case { 1, 1, "B", "" }, Case { 2, 2, "", "C" } })
    {
        BmidiPortInfo info;
        ASSERT_EQ (BMIDI_GetPortInfo (app, c.index, info), bmidiOk);
        EXPECT_EQ (info.sides, c.sides);
        EXPECT_EQ (info.sourceName, juce::String (c.source));
        EXPECT_EQ (info.destinationName, juce::String (c.destination));
    }

    EXPECT_EQ (BMIDI_GetPortIndexByName (app, "C"), 2);
    // Removing index 0 shifts B to 0 and C from 2 to 1, and the name lookup follows that shift.
    EXPECT_EQ (BMIDI_RemovePort (app, 0), bmidiOk);
    EXPECT_EQ (portNames(), juce::StringArray ("B", "C"));
    EXPECT_EQ (BMIDI_GetPortIndexByName (app, "C"), 1);
    EXPECT_LT (BMIDI_GetPortIndexByName (app, "A"), 0);
    EXPECT_EQ (BMIDI_GetPortCount ("OtherApp"), 0);

    BmidiPortInfo info;
    // Only two ports remain, so indices 2 and -1 are out of range, as is 5 for removal.
    EXPECT_NE (BMIDI_GetPortInfo (app, 2, info), bmidiOk);
    EXPECT_NE (BMIDI_GetPortInfo (app, -1, info), bmidiOk);
    EXPECT_NE (BMIDI_RemovePort (app, 5), bmidiOk);
}

TEST_F (BmidiLayerTest, AddRejectsBadArgumentsAndDuplicates)
{
    add ("A", "A");
    int index = 99;
    // The name clash counts even though the destination is empty. Two empty names or an empty
    // application id are invalid arguments, and on every failure the index is left untouched at
    // 99.
    EXPECT_EQ (BMIDI_AddPort (app, "A", "", &index), bmidiErrorPortExists);
    EXPECT_EQ (BMIDI_AddPort (app, "", "", &index), bmidiErrorInvalidArgument);
    EXPECT_EQ (BMIDI_AddPort ("", "X", "X", &index), bmidiErrorInvalidArgument);
    EXPECT_EQ (index, 99);
    // A null index pointer is accepted, and "A" can be reused under another id without appearing
    // in this app's list.
    EXPECT_EQ (BMIDI_AddPort ("OtherApp", "A", "A", nullptr), bmidiOk); // ids are separate
    EXPECT_EQ (portNames(), juce::StringArray ("A"));
}

TEST_F (BmidiLayerTest, ReceiveCallbackRunsOnTheLayersThreadOncePerPacket)
{
    const auto index = add ("P", "P");
    ReceivedPackets received;
    BMIDI_HANDLE_TYPE* handle = nullptr;
    ASSERT_EQ (BMIDI_Connect (app, index, bmidiModeSendAndReceive, ReceivedPackets::callback, &received, &handle), bmidiOk);
    ASSERT_NE (handle, nullptr);

    const juce::uint8 first[] = { 0x90, 0x3c, 0x64 };
    const juce::uint8 second[] = { 0xf8 };
    // Writes into the port's destination as an outside sender would; delivery is asynchronous,
    // hence the wait.
    ASSERT_TRUE (Bmidi::sendToDestination ("P", first, 3));
    ASSERT_TRUE (Bmidi::sendToDestination ("P", second, 1));
    ASSERT_TRUE (Bmidi::TestHooks::waitUntilDelivered());

    // Taken before reading, because the callback thread writes these fields.
    const std::lock_guard<std::mutex> guard (received.lock);
    ASSERT_EQ (received.packets.size(), 2u);
    EXPECT_EQ (received.packets[0], (std::vector<juce::uint8> { 0x90, 0x3c, 0x64 }));
    EXPECT_EQ (received.packets[1], (std::vector<juce::uint8> { 0xf8 }));
    EXPECT_NE (received.thread, std::this_thread::get_id());
}

TEST_F (BmidiLayerTest, ReconnectGivesTheSameHandleWithTheNewCallback)
{
    const auto index = add ("P", "P");
    ReceivedPackets first, second;
    BMIDI_HANDLE_TYPE *h1 = nullptr, *h2 = nullptr;
    // Connecting an already open port returns the same handle and replaces the callback and
    // userData, so only second hears the byte.
    ASSERT_EQ (BMIDI_Connect (app, index, 3, ReceivedPackets::callback, &first, &h1), bmidiOk);
    ASSERT_EQ (BMIDI_Connect (app, index, 3, ReceivedPackets::callback, &second, &h2), bmidiOk);
    EXPECT_EQ (h1, h2);

    const juce::uint8 byte = 0xfe;
    Bmidi::sendToDestination ("P", &byte, 1);
    ASSERT_TRUE (Bmidi::TestHooks::waitUntilDelivered());
    EXPECT_EQ (first.count.load(), 0);
    EXPECT_EQ (second.count.load(), 1);
}

TEST_F (BmidiLayerTest, SendComesOutOfThatSourceOnlyAndIsANoOpWhenClosed)
{
    add ("P1", "P1");
    add ("P2", "P2");
    // Listens on each port's source side by name; out2 shows that a send does not leak into
    // another port.
    Bmidi::TestHooks::SourceRecorder out1 ("P1"), out2 ("P2");
    ASSERT_TRUE (out1.isConnected());

    BMIDI_HANDLE_TYPE* handle = nullptr;
    // A null callback is allowed for a send-only use of the connection.
    ASSERT_EQ (BMIDI_Connect (app, 0, bmidiModeSendAndReceive, nullptr, nullptr, &handle), bmidiOk);

    const unsigned char bytes[] = { 0xc0, 0x05 };
    EXPECT_EQ (BMIDI_Send (handle, bytes, 2), bmidiOk);
    // Checked with no wait, so sending on a handle reaches source listeners before BMIDI_Send
    // returns.
    EXPECT_EQ (out1.getPackets(), (std::vector<std::vector<juce::uint8>> { { 0xc0, 0x05 } }));
    EXPECT_TRUE (out2.getPackets().empty());

    EXPECT_EQ (BMIDI_Disconnect (handle, 3), bmidiOk);
    // A second disconnect, a send on the closed handle and null handles all fail instead of
    // acting.
    EXPECT_NE (BMIDI_Disconnect (handle, 3), bmidiOk);
    EXPECT_NE (BMIDI_Send (handle, bytes, 2), bmidiOk);
    EXPECT_NE (BMIDI_Send (nullptr, bytes, 2), bmidiOk);
    EXPECT_NE (BMIDI_Disconnect (nullptr, 3), bmidiOk);

    ASSERT_EQ (BMIDI_Connect (app, 0, 3, nullptr, nullptr, &handle), bmidiOk);
    // Removing the port invalidates a handle that is still open: the send fails and out1 keeps its
    // single packet.
    ASSERT_EQ (BMIDI_RemovePort (app, 0), bmidiOk);
    EXPECT_NE (BMIDI_Send (handle, bytes, 2), bmidiOk);
    // Holds when the recorder has lost its source or the source "P1" can no longer be opened by
    // name.
    EXPECT_FALSE (out1.isConnected() && Bmidi::connectToSource ("P1", [] (auto, auto) {}) != nullptr);
    EXPECT_EQ (out1.getPackets().size(), 1u);
}

TEST_F (BmidiLayerTest, SourceOnlyPortCannotBeWrittenInto)
{
    // A source-only port has no destination to write into, so the send fails just as it does for
    // an unknown name.
    add ("Merger", "");
    EXPECT_EQ (Bmidi::TestHooks::getSourceNames(), juce::StringArray ("Merger"));
    EXPECT_TRUE (Bmidi::TestHooks::getDestinationNames().isEmpty());
    const juce::uint8 byte = 0xf8;
    EXPECT_FALSE (Bmidi::sendToDestination ("Merger", &byte, 1));
    EXPECT_FALSE (Bmidi::sendToDestination ("Nothing", &byte, 1));
}

TEST_F (BmidiLayerTest, EndpointsHaveUniqueIdentifiersAndCanBeReadByIdentifier)
{
    // Both sides share a name but get distinct identifiers. Re-adding the port yields a new
    // identifier, so the old one no longer opens anything.
    add ("Same", "Same");
    const auto before = Bmidi::getVirtualSources();
    ASSERT_EQ (before.size(), 1);
    EXPECT_NE (before[0].identifier, Bmidi::getVirtualDestinations()[0].identifier);

    BMIDI_RemovePort (app, 0);
    add ("Same", "Same");
    const auto after = Bmidi::getVirtualSources();
    ASSERT_EQ (after.size(), 1);
    EXPECT_NE (after[0].identifier, before[0].identifier);
    EXPECT_EQ (Bmidi::connectToSource (before[0].identifier, [] (auto, auto) {}), nullptr);

    std::atomic<int> heard { 0 };
    // The callback adds the byte count, so one one-byte send gives 1; it is read with no wait.
    auto connection = Bmidi::connectToSource (after[0].identifier, [&] (auto, int n) { heard += n; });
    ASSERT_NE (connection, nullptr);
    EXPECT_EQ (connection->getName(), "Same");

    BMIDI_HANDLE_TYPE* handle = nullptr;
    ASSERT_EQ (BMIDI_Connect (app, 0, 3, nullptr, nullptr, &handle), bmidiOk);
    const unsigned char bytes[] = { 0xf8 };
    BMIDI_Send (handle, bytes, 1);
    EXPECT_EQ (heard.load(), 1);
}

TEST_F (BmidiLayerTest, InjectedFailuresAndTheCallLog)
{
    // Adding "Bad" is made to fail; "NoOpen" is added but its connect fails. Failed attempts stay
    // in the call log with a "failed" suffix, and names are logged as source|destination.
    Bmidi::TestHooks::failAddPort ("Bad");
    Bmidi::TestHooks::failConnect ("NoOpen");
    int index = -1;
    EXPECT_NE (BMIDI_AddPort (app, "Bad", "Bad", &index), bmidiOk);
    EXPECT_EQ (BMIDI_AddPort (app, "NoOpen", "NoOpen", &index), bmidiOk);

    BMIDI_HANDLE_TYPE* handle = nullptr;
    EXPECT_NE (BMIDI_Connect (app, index, 3, nullptr, nullptr, &handle), bmidiOk);
    // A failed connect leaves the out handle null.
    EXPECT_EQ (handle, nullptr);

    Bmidi::TestHooks::clearFailures();
    EXPECT_EQ (BMIDI_Connect (app, index, 3, nullptr, nullptr, &handle), bmidiOk);
    EXPECT_EQ (BMIDI_Disconnect (handle, 3), bmidiOk);
    EXPECT_EQ (BMIDI_RemovePort (app, index), bmidiOk);

    EXPECT_EQ (Bmidi::TestHooks::getCallLog(),
               juce::StringArray ({ "AddPort(Bad|Bad) failed", "AddPort(NoOpen|NoOpen)", "Connect(NoOpen) failed",
                                    "Connect(NoOpen)", "Disconnect(NoOpen)", "RemovePort(NoOpen)" }));
    EXPECT_EQ (Bmidi::TestHooks::getApplicationIdsUsed(), juce::StringArray (app));
}

// The sender starts on a null handle and keeps using each stale handle after its port is removed.
// The test passes only if this never crashes and at least one send got through across 200 rounds.
TEST_F (BmidiLayerTest, RemovingAPortWhileAnotherThreadSendsIsSafe)
{
    std::atomic<bool> stop { false };
    std::atomic<BMIDI_HANDLE_TYPE*> shared { nullptr };

    std::thread sender ([&]
                        {
                            const unsigned char bytes[] = { 0x90, 0x40, 0x40 };

                            while (! stop)
                                BMIDI_Send (shared.load(), bytes, 3);
                        });

    for (int round = 0; round < 200; ++round)
    {
        const auto index = add ("Racy", "");
        auto recorder = std::make_unique<Bmidi::TestHooks::SourceRecorder> ("Racy");
        BMIDI_HANDLE_TYPE* handle = nullptr;
        ASSERT_EQ (BMIDI_Connect (app, index, 3, nullptr, nullptr, &handle), bmidiOk);
        shared = handle;

        // Let the sender get through the open port at least once before it goes away.
        const auto emitted = Bmidi::TestHooks::getEmittedSendCount();
        // Waits up to 100 ms for the emitted count to move, so in most rounds removal races a
        // sender that is really using the port.
        const auto giveUp = juce::Time::getMillisecondCounter() + 100;

        while (Bmidi::TestHooks::getEmittedSendCount() == emitted && juce::Time::getMillisecondCounter() < giveUp)
            std::this_thread::yield();

        ASSERT_EQ (BMIDI_RemovePort (app, index), bmidiOk);
        // Closed only after the port is gone, so removal also happens while a listener is
        // attached.
        recorder.reset();
    }

    stop = true;
    sender.join();
    EXPECT_GT (Bmidi::TestHooks::getEmittedSendCount(), 0);
}

// The reader sends every packet it hears back into the source it is reading, which would recurse
// without end. Because heard is read right after the send and must lie between 1 and 8, the layer
// cuts the loop short before BMIDI_Send returns.
TEST_F (BmidiLayerTest, AReaderFeedingItsSourceBackInIsBounded)
{
    const auto index = add ("Loop", "");
    BMIDI_HANDLE_TYPE* handle = nullptr;
    ASSERT_EQ (BMIDI_Connect (app, index, bmidiModeSend, nullptr, nullptr, &handle), bmidiOk);

    std::atomic<int> heard { 0 };
    auto connection = Bmidi::connectToSource ("Loop",
                                              [&] (const juce::uint8* data, int numBytes)
                                              {
                                                  ++heard;
                                                  BMIDI_Send (handle, data, numBytes);
                                              });

    const unsigned char clock = 0xf8;
    EXPECT_EQ (BMIDI_Send (handle, &clock, 1), bmidiOk);
    EXPECT_GE (heard.load(), 1);
    EXPECT_LE (heard.load(), 8);
}
