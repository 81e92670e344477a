/*
 * Tests BmidiWrapper, the hub's port manager built on the Bmidi layer. Covered are numbered port
 * names and port keys, and the echo by which bytes written into a connected port come back out of
 * its source as whole MIDI messages. Also covered are the connect and disconnect bookkeeping with
 * its notification hooks, and the merger handle that is published for a sending thread. The
 * remaining tests cover destruction and the timer-driven connect pass. The fixture resets the
 * layer's hooks around each test.
 */
#include "JucePrinters.h"
#include "BmidiTestHooks.h"
#include "BmidiWrapper.h"
#include "MidiPacketSplitter.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using Bytes = std::vector<juce::uint8>;
using Packets = std::vector<Bytes>;
using Bmidi::TestHooks::SourceRecorder;

namespace
{
// "Partiscope Port 01" and "... 02", as the PortNames test pins down.
const auto port01 = Quorvane::makeNumberedPortName (1);
const auto port02 = Quorvane::makeNumberedPortName (2);

// Records the notification hooks (the hub's wrapper leaves them empty).
class RecordingWrapper : public BmidiWrapper
{
public:
    void deviceConnected (const juce::String& name) override { events.add ("connected " + name); }
    void deviceDisconnected (const juce::String& name) override { events.add ("disconnected " + name); }
    void couldNotConnectToDevice (const juce::String& name) override { events.add ("failed " + name); }
    void portConnectionUpdateDone (int connected, int additional) override
    {
        events.add ("update " + juce::String (connected) + " " + juce::String (additional));
    }

    // Hook calls in order; tests pump the message loop before reading this, since the hooks arrive
    // there rather than inside the call.
    juce::StringArray events;
};

class BmidiWrapperTest : public ::testing::Test
{
protected:
    void SetUp() override { Bmidi::TestHooks::reset(); }
    void TearDown() override { Bmidi::TestHooks::reset(); }

    // Creates each port with both sides and connects the wrapper, which is what makes a write into
    // the port echo out of it.
    void openNumberedPorts (BmidiWrapper& w)
    {
        for (const auto& name : { port01, port02 })
        {
            BmidiWrapper::createNewDevice (name, true);
            w.connectToDevice (name);
        }
    }

    // Returns every packet the recorder has seen so far, not only this echo's, so callers clear it
    // first or compare counts.
    static Packets echo (const SourceRecorder& out, const juce::String& port, const Bytes& packet)
    {
        EXPECT_TRUE (Bmidi::sendToDestination (port, packet.data(), (int) packet.size()));
        EXPECT_TRUE (Bmidi::TestHooks::waitUntilDelivered());
        return out.getPackets();
    }
};
} // namespace

TEST (PortNames, NumberedNamesAndKeys)
{
    // Numbers are padded to two digits; 100 simply gets three.
    EXPECT_EQ (Quorvane::makeNumberedPortName (1), "Partiscope Port 01");
    EXPECT_EQ (Quorvane::makeNumberedPortName (9), "Partiscope Port 09");
    EXPECT_EQ (Quorvane::makeNumberedPortName (10), "Partiscope Port 10");
    EXPECT_EQ (Quorvane::makeNumberedPortName (100), "Partiscope Port 100");
    EXPECT_EQ (BmidiWrapper::bmidiPortApplicationID, "Partiscope");

    struct Case
    {
        const char* name;
        int key;
    };

    // The last case holds both special names, and the loopback key wins, so matching is not on the
    // whole name.
    for (const auto& c : { Case { "Partiscope Loopback", 0x11110000 }, Case { "Quorvane Merger Port", 0x11110001 },
                           Case { "Partiscope Port 07", 7 }, Case { "Partiscope Port 64", 64 },
                           Case { "x Quorvane Merger Port Partiscope Loopback", 0x11110000 } })
        EXPECT_EQ (BmidiWrapper::getPortKey (c.name), c.key) << c.name;
}

TEST_F (BmidiWrapperTest, EchoTable)
{
    struct Case
    {
        const char* description;
        Bytes in;
        Packets out;
    };

    // Each complete message comes out as its own packet. Running status is not expanded,
    // incomplete or unterminated messages are dropped, and a new 0xf0 discards an open sysex.
    // Real-time bytes inside a message are sent ahead of it. A packet that opens with a data byte
    // yields nothing at all. A status byte in a data slot is taken as data, as in the last case.
    const Case cases[] = {
        { "note on", { 0x90, 0x3c, 0x64 }, { { 0x90, 0x3c, 0x64 } } },
        { "two messages in order", { 0x90, 0x3c, 0x64, 0x80, 0x3c, 0x00 }, { { 0x90, 0x3c, 0x64 }, { 0x80, 0x3c, 0x00 } } },
        { "no running status", { 0x90, 0x3c, 0x64, 0x3e, 0x64 }, { { 0x90, 0x3c, 0x64 } } },
        { "leading data byte", { 0x3c, 0x90, 0x3c, 0x64 }, {} },
        { "clock", { 0xf8 }, { { 0xf8 } } },
        { "song position", { 0xf2, 0x10, 0x20 }, { { 0xf2, 0x10, 0x20 } } },
        { "program change and channel pressure", { 0xc1, 0x05, 0xd2, 0x40 }, { { 0xc1, 0x05 }, { 0xd2, 0x40 } } },
        { "MTC quarter frame and song select", { 0xf1, 0x11, 0xf3, 0x02 }, { { 0xf1, 0x11 }, { 0xf3, 0x02 } } },
        { "tune request and undefined", { 0xf6, 0xf4, 0xf5 }, { { 0xf6 }, { 0xf4 }, { 0xf5 } } },
        { "sysex", { 0xf0, 0x43, 0x12, 0x00, 0xf7 }, { { 0xf0, 0x43, 0x12, 0x00, 0xf7 } } },
        { "note then sysex", { 0x90, 0x3c, 0x64, 0xf0, 0x01, 0x02, 0xf7 }, { { 0x90, 0x3c, 0x64 }, { 0xf0, 0x01, 0x02, 0xf7 } } },
        { "real-time inside sysex stays", { 0xf0, 0x01, 0xf8, 0x02, 0xf7 }, { { 0xf0, 0x01, 0xf8, 0x02, 0xf7 } } },
        { "sysex restart", { 0xf0, 0x01, 0xf0, 0x02, 0xf7 }, { { 0xf0, 0x02, 0xf7 } } },
        { "unterminated sysex", { 0xf0, 0x01, 0x02 }, {} },
        { "long sysex", { 0xf0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xf7 }, { { 0xf0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xf7 } } },
        { "stray end of sysex skipped", { 0xf7, 0xfe }, { { 0xfe } } },
        { "truncated message at the end", { 0xfa, 0x90, 0x3c }, { { 0xfa } } },
        { "truncated two-byte message", { 0xc0 }, {} },
        { "real-time inside a note", { 0x90, 0x3c, 0xf8, 0x64 }, { { 0xf8 }, { 0x90, 0x3c, 0x64 } } },
        { "real-times inside a note", { 0x90, 0xfe, 0x3c, 0xf8, 0x64, 0xfa }, { { 0xfe }, { 0xf8 }, { 0x90, 0x3c, 0x64 }, { 0xfa } } },
        { "real-time inside song position", { 0xf2, 0x10, 0xf8, 0x20 }, { { 0xf8 }, { 0xf2, 0x10, 0x20 } } },
        { "real-time inside program change", { 0xc3, 0xfe, 0x07 }, { { 0xfe }, { 0xc3, 0x07 } } },
        { "real-time inside a note cut by the packet end", { 0x90, 0x3c, 0xf8 }, { { 0xf8 } } },
        { "real-time after a cut note's status", { 0x80, 0xff }, { { 0xff } } },
        { "status byte taken as data", { 0x90, 0x3c, 0x80, 0x40 }, { { 0x90, 0x3c, 0x80 } } },
    };

    BmidiWrapper wrapper;
    openNumberedPorts (wrapper);
    SourceRecorder out (port01);
    ASSERT_TRUE (out.isConnected());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        // Needed because echo returns everything recorded so far.
        out.clear();
        EXPECT_EQ (echo (out, port01, c.in), c.out);
    }
}

TEST_F (BmidiWrapperTest, UnterminatedSysexIsNotCompletedByTheNextPacket)
{
    BmidiWrapper wrapper;
    openNumberedPorts (wrapper);
    SourceRecorder out (port01);

    // Sysex state is not carried across packets, so the later 0xf7 finishes nothing.
    echo (out, port01, { 0xf0, 0x01, 0x02 });
    EXPECT_EQ (echo (out, port01, { 0x03, 0xf7 }), Packets {});
}

TEST_F (BmidiWrapperTest, SplitterNeverReadsPastThePacket)
{
    // The byte after each cut is a valid data byte: a read past the cut would complete the note.
    for (int length = 1; length <= 3; ++length)
    {
        // Four bytes are kept, but only length of them are offered, so any read past the cut would
        // see 0x64 and complete a note.
        const juce::uint8 storage[] = { 0x90, 0x3c, 0x64, 0x64 };
        Packets out;
        Quorvane::MidiPacketSplitter::split (storage, length, [&] (const juce::uint8* d, int n) { out.emplace_back (d, d + n); });

        for (auto& message : out)
            EXPECT_LE ((int) message.size(), length);

        // Only length 3 holds a whole note; lengths 1 and 2 yield nothing.
        EXPECT_EQ (out.size(), length == 3 ? 1u : 0u) << length;
    }

    Packets none;
    // Null data gives no output whatever length is passed.
    Quorvane::MidiPacketSplitter::split (nullptr, 5, [&] (const juce::uint8* d, int n) { none.emplace_back (d, d + n); });
    EXPECT_TRUE (none.empty());
}

TEST_F (BmidiWrapperTest, EchoComesOutOfTheWrittenPortOnly)
{
    BmidiWrapper wrapper;
    openNumberedPorts (wrapper);
    SourceRecorder out1 (port01), out2 (port02);

    // The write into port01 reaches out1 only, and the later write into port02 adds nothing to
    // out1.
    echo (out1, port01, { 0x90, 0x3c, 0x64 });
    EXPECT_EQ (out1.getPackets(), (Packets { { 0x90, 0x3c, 0x64 } }));
    EXPECT_TRUE (out2.getPackets().empty());

    echo (out2, port02, { 0xb0, 0x07, 0x7f });
    EXPECT_EQ (out2.getPackets(), (Packets { { 0xb0, 0x07, 0x7f } }));
    EXPECT_EQ (out1.getPackets().size(), 1u);
}

TEST_F (BmidiWrapperTest, CreateNewDeviceAndGetNumPorts)
{
    // The loopback and merger ports are not counted by getNumPorts; here the merger is added
    // source-only through the layer directly.
    BmidiWrapper::createNewDevice (Quorvane::LoopbackDeviceName, true);
    BMIDI_AddPort (BmidiWrapper::bmidiPortApplicationID, Quorvane::MergerDeviceName, {}, nullptr);
    EXPECT_EQ (BmidiWrapper::getNumPorts(), 0);

    BmidiWrapper::createNewDevice (port01, true);
    // With false no destination is made, which is why port02 is missing from the destination
    // names.
    BmidiWrapper::createNewDevice (port02, false);
    BmidiWrapper::createNewDevice (port01, false); // exists: nothing changes
    EXPECT_EQ (BmidiWrapper::getNumPorts(), 2);
    EXPECT_EQ (Bmidi::TestHooks::getSourceNames(),
               names ({ "Partiscope Loopback", "Quorvane Merger Port", port01, port02 }));
    EXPECT_EQ (Bmidi::TestHooks::getDestinationNames(), names ({ "Partiscope Loopback", port01 }));
    EXPECT_EQ (Bmidi::TestHooks::getApplicationIdsUsed(), juce::StringArray ("Partiscope"));
}

TEST_F (BmidiWrapperTest, ConnectStoresAFreshSlotAndDisconnectKeepsTheEntry)
{
    RecordingWrapper wrapper;
    BmidiWrapper::createNewDevice (port01, true);
    wrapper.connectToDevice (port01);
    // Slots are found by port key, so port01 sits under 1. Each connect stores a new slot holding
    // the same layer handle, and disconnect leaves the last slot in the map.
    auto** first = wrapper.portHandles[1];
    ASSERT_NE (first, nullptr);
    ASSERT_NE (*first, nullptr);

    wrapper.connectToDevice (port01);
    auto** second = wrapper.portHandles[1];
    EXPECT_NE (first, second);
    EXPECT_EQ (*first, *second); // the kit gives the same handle again

    wrapper.disconnectDevice (port01);
    EXPECT_EQ (wrapper.portHandles[1], second);

    // An unknown name is kept in failedDevices and reported through couldNotConnectToDevice.
    wrapper.connectToDevice ("No Such Port");
    EXPECT_EQ (wrapper.failedDevices, juce::StringArray ("No Such Port"));

    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&] { return wrapper.events.size() == 4; }, 2000));
    EXPECT_EQ (wrapper.events, names ({ "connected " + port01, "connected " + port01,
                                                    "disconnected " + port01, "failed No Such Port" }));
}

TEST_F (BmidiWrapperTest, DisconnectIgnoresUnknownNames)
{
    BmidiWrapper wrapper;
    BmidiWrapper::createNewDevice ("Partiscope Port 00", true);
    wrapper.connectToDevice ("Partiscope Port 00");
    Bmidi::TestHooks::clearCallLog();

    // Each of these names, the connected Port 00 included, must leave the layer's call log empty.
    for (const auto* name : { "Partiscope Port 00", "Partiscope Port X", "Something Else", "Partiscope Port 05" })
        wrapper.disconnectDevice (name);

    EXPECT_TRUE (Bmidi::TestHooks::getCallLog().isEmpty()) << Bmidi::TestHooks::getCallLog().joinIntoString (", ");
}

TEST_F (BmidiWrapperTest, MergerHandleIsPublishedAndWithdrawnBeforeTheDisconnect)
{
    BmidiWrapper wrapper;
    // Before any connect there is no handle, and sending to the merger does nothing.
    EXPECT_EQ (wrapper.getMergerPortHandle(), nullptr);
    const juce::uint8 note[] = { 0x90, 0x40, 0x40 };
    wrapper.sendToMergerPort (note, 3); // no port: nothing happens

    BMIDI_AddPort (BmidiWrapper::bmidiPortApplicationID, Quorvane::MergerDeviceName, {}, nullptr);
    wrapper.connectToDevice (Quorvane::MergerDeviceName);
    ASSERT_NE (wrapper.getMergerPortHandle(), nullptr);
    // The published handle is the one stored under mergerPortKey.
    EXPECT_EQ (wrapper.getMergerPortHandle(), *wrapper.portHandles[BmidiWrapper::mergerPortKey]);

    SourceRecorder merged (Quorvane::MergerDeviceName);
    wrapper.sendToMergerPort (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 64));
    EXPECT_EQ (merged.getPackets(), (Packets { { 0x90, 0x40, 0x40 } }));

    // Withdrawing the handle makes later sends no-ops, so the recorder keeps its single packet.
    wrapper.disconnectDevice (Quorvane::MergerDeviceName);
    EXPECT_EQ (wrapper.getMergerPortHandle(), nullptr);
    wrapper.sendToMergerPort (note, 3);
    EXPECT_EQ (merged.getPackets().size(), 1u);
}

// A MIDI thread sends through the wrapper nonstop, while the main thread runs 100 rounds of
// adding, connecting, disconnecting and removing the merger port. The test passes if nothing
// crashes, the handle ends up null and some sends got through.
TEST_F (BmidiWrapperTest, MergerSendsRacingRemovalAreSafe)
{
    BmidiWrapper wrapper;
    std::atomic<bool> stop { false };
    std::thread midiThread ([&]
                            {
                                const juce::uint8 note[] = { 0x90, 0x40, 0x40 };

                                while (! stop)
                                    wrapper.sendToMergerPort (note, 3);
                            });

    for (int round = 0; round < 100; ++round)
    {
        BMIDI_AddPort (BmidiWrapper::bmidiPortApplicationID, Quorvane::MergerDeviceName, {}, nullptr);
        wrapper.connectToDevice (Quorvane::MergerDeviceName);

        const auto emitted = Bmidi::TestHooks::getEmittedSendCount();
        const auto giveUp = juce::Time::getMillisecondCounter() + 100;

        // Waits up to 100 ms for a send to get through, so the disconnect races a live sender.
        while (Bmidi::TestHooks::getEmittedSendCount() == emitted && juce::Time::getMillisecondCounter() < giveUp)
            std::this_thread::yield();

        wrapper.disconnectDevice (Quorvane::MergerDeviceName);
        BMIDI_RemovePort (BmidiWrapper::bmidiPortApplicationID,
                          BMIDI_GetPortIndexByName (BmidiWrapper::bmidiPortApplicationID, Quorvane::MergerDeviceName));
    }

    stop = true;
    midiThread.join();
    EXPECT_EQ (wrapper.getMergerPortHandle(), nullptr);
    EXPECT_GT (Bmidi::TestHooks::getEmittedSendCount(), 0);
}

TEST_F (BmidiWrapperTest, DestroyingTheWrapperMakesNoKitCallAndTheEchoGoesOn)
{
    auto wrapper = std::make_unique<BmidiWrapper>();
    openNumberedPorts (*wrapper);
    Bmidi::TestHooks::clearCallLog();
    // Destruction makes no layer call, so ports and connections stay open and the echo below still
    // works.
    wrapper.reset();
    EXPECT_TRUE (Bmidi::TestHooks::getCallLog().isEmpty());

    SourceRecorder out (port01);
    EXPECT_EQ (echo (out, port01, { 0xf8 }), (Packets { { 0xf8 } }));
}

TEST_F (BmidiWrapperTest, ThreadModeReportsAPassWithNoPartiscopeOutputs)
{
    // No system MIDI output carries a numbered port's name here, so the pass opens nothing and
    // reports at once.
    RecordingWrapper wrapper;
    // A single pass is run by calling the timer callback directly; connectAllPorts selects the
    // pass that opens system outputs carrying numbered port names.
    wrapper.connectAllPorts = true;
    wrapper.timerCallback();
    EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&] { return wrapper.events.contains ("update 0 0"); }, 5000));
}
