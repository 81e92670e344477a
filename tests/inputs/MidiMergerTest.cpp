/*
 * Integration tests of MidiMerger working together with MidiPortManager and MidiInputDeviceList
 * over the fixture's trees, with simulated inputs and virtual ports. A test ticks an entry's
 * AddToMerger key, or flips the switch in the merger tree, just as the settings window would. The
 * merger then opens or closes inputs asynchronously on the message loop, so helpers spin the loop
 * until the test hooks' handle counts reach the expected values. The tests check byte-exact
 * forwarding to the merger port, removal of the port with the switch, the choice kept across a
 * restart, the order of openings, connection errors and retry, behaviour under concurrent traffic,
 * and the note and pedal endings sent when an input closes.
 */
#include "DeviceTestFixture.h"
#include "MidiInputDeviceList.h"
#include "MidiMerger.h"
#include "MidiPortManager.h"
#include "QuorvanePortNames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace Quorvane;

namespace
{
// Same patterns as the device-list test, so inputs are filtered and hidden the same way.
const juce::String excludePattern ("(Partiscope|Quorvane)\\sPort\\s\\d+");
const juce::String hidePattern ("(Partiscope|Quorvane)\\s*Loopback");

// Gives a message's raw bytes in a form that compares directly with the packets the recorder
// captures.
std::vector<juce::uint8> bytesOf (const juce::MidiMessage& m)
{
    return { m.getRawData(), m.getRawData() + m.getRawDataSize() };
}

using Packets = std::vector<std::vector<juce::uint8>>;

// The hub's MIDI side as the server builds it: port manager, device list and merger over the
// fixture's trees, with the simulated inputs and the virtual-port kit underneath.
class MidiMergerTest : public inputstest::DeviceTestFixture
{
protected:
    MidiMergerTest() { build(); }
    ~MidiMergerTest() override { tearDown(); }

    // The port manager is built first because the merger takes a reference to it. settle() then
    // lets the asynchronous start-up, such as creating the merger port, finish before a test
    // begins.
    void build()
    {
        portManager = std::make_unique<MidiPortManager> (appTree, nullptr);
        list = std::make_unique<MidiInputDeviceList> (*app, false, excludePattern, hidePattern);
        merger = std::make_unique<MidiMerger> (*app, *portManager);
        settle();
    }

    // Destruction runs in the reverse order of build, so the merger, which refers to the port
    // manager, goes first.
    void tearDown()
    {
        merger.reset();
        list.reset();
        portManager.reset();
    }

    /** A new start of the hub over the same (saved) application tree. */
    void restart (std::function<void()> beforeBuild = {})
    {
        tearDown();
        app.reset();
        Bmidi::TestHooks::reset(); // the virtual ports vanish with the process

        // A round trip through a binary stream gives a fresh tree with the saved contents and no
        // listeners left from the old objects.
        juce::MemoryOutputStream saved;
        appTree.writeToStream (saved);
        appTree = juce::ValueTree::readFromData (saved.getData(), saved.getDataSize());
        // Runtime state is not part of the saved tree, so it starts again empty.
        runtimeTree = RuntimeProperties (true).state;
        app = makeApp();

        // Lets a test edit the saved tree after the old objects are gone and before the new ones
        // read it.
        if (beforeBuild)
            beforeBuild();

        build();
    }

    void settle() { quorvanetest::runMessageLoopFor (30); }
    void scan() { list->getScanner().scanDevices(); }

    juce::ValueTree mergerTree() const { return appTree.getChildWithName (MidiMergerProperties::ID); }

    MidiDeviceProperties entryFor (const juce::String& identifier) const
    {
        // The empty name works because lookups by MidiDeviceInfo match on the identifier alone.
        return list->listProperties.getDevice (juce::MidiDeviceInfo ({}, identifier));
    }

    /** Ticks or unticks an input as the input-device window does. */
    void choose (const juce::String& identifier, bool shouldMerge)
    {
        // Writing the key directly on the entry is enough, since the merger reacts through its
        // listeners on the message loop.
        entryFor (identifier).state.setProperty (MidiDeviceProperties::AddToMergerId, shouldMerge, nullptr);
    }

    void setSwitch (bool on)
    {
        mergerTree().setProperty (MidiMergerProperties::MergerPortActiveId.id, on, nullptr);
    }

    // Spins the message loop for up to 3000 ms until exactly count handles for the input have
    // started.
    bool waitForStarted (const juce::String& identifier, int count = 1)
    {
        return quorvanetest::runMessageLoopUntil (
            [&]
            { return MidiInputTestHooks::getNumStartedHandles (identifier) == count; },
            3000);
    }

    bool waitForClosed (const juce::String& identifier)
    {
        return quorvanetest::runMessageLoopUntil ([&]
                                                  { return MidiInputTestHooks::getNumOpenHandles (identifier) == 0; },
                                                  3000);
    }

    /** Unticks the input, waits until it is closed and returns what then came out of the
        merger port, waiting for at least expected packets. */
    Packets untickAndRecord (Bmidi::TestHooks::SourceRecorder& recorder, const juce::String& identifier, size_t expected)
    {
        // The recorder is cleared first so that only the packets caused by this untick are
        // returned. The wait's result is ignored because the caller compares the packets exactly.
        recorder.clear();
        choose (identifier, false);
        EXPECT_TRUE (waitForClosed (identifier));
        recorder.waitForPackets (expected, 500);
        return recorder.getPackets();
    }

    bool mergerPortExists() const { return Bmidi::TestHooks::getSourceNames().contains (MergerDeviceName); }

    void plugInChosenKeys()
    {
        addInput ("Keys", "hw-1");
        scan();
        choose ("hw-1", true);
        // The wait guarantees the input is really open before the test sends anything.
        ASSERT_TRUE (waitForStarted ("hw-1"));
    }

    std::unique_ptr<MidiPortManager> portManager;
    std::unique_ptr<MidiInputDeviceList> list;
    std::unique_ptr<MidiMerger> merger;
};
} // namespace

TEST_F (MidiMergerTest, ANewSettingsTreeGetsTheSwitchOnAndAnEmptyChoice)
{
    auto tree = mergerTree();
    ASSERT_TRUE (tree.isValid());
    EXPECT_TRUE ((bool) tree[MidiMergerProperties::MergerPortActiveId.id]);
    ASSERT_TRUE (tree[MidiMergerProperties::MergedDeviceIdentifiersId].isArray());
    EXPECT_EQ (tree[MidiMergerProperties::MergedDeviceIdentifiersId].size(), 0);
    // At start the port manager creates the merger port, because the switch defaults to on.
    EXPECT_TRUE (mergerPortExists());
}

TEST_F (MidiMergerTest, AChosenInputComesOutOfTheMergerPortByteForByte)
{
    // A second input is plugged in but never chosen, so it can show that unchosen inputs are not
    // forwarded.
    addInput ("Pads", "hw-2");
    plugInChosenKeys();
    // Ticking the entry writes its identifier into the merger tree's array.
    EXPECT_EQ (mergerTree()[MidiMergerProperties::MergedDeviceIdentifiersId], juce::var (juce::Array<juce::var>{ "hw-1" }));
    EXPECT_EQ (entryFor ("hw-1").getConnectionError(), 0);

    Bmidi::TestHooks::SourceRecorder recorder (MergerDeviceName);
    ASSERT_TRUE (recorder.isConnected());

    // A system-exclusive message of 302 bytes: F0, then 300 data bytes counting 0 to 127 over and
    // over, then F7. It checks that a long message crosses intact as a single packet.
    juce::MemoryBlock longSysex;
    longSysex.append ("\xf0", 1);

    for (int i = 0; i < 300; ++i)
        longSysex.append (juce::String::charToString ((juce::juce_wchar) (i % 128)).toRawUTF8(), 1);

    longSysex.append ("\xf7", 1);

    // The messages mix channel messages on channels 1 to 16, the long sysex and a realtime clock
    // byte, all expected back unchanged and in order.
    const juce::MidiMessage sent[] = {
        juce::MidiMessage::noteOn (3, 64, (juce::uint8) 99),
        juce::MidiMessage::controllerEvent (16, 7, 127),
        juce::MidiMessage::pitchWheel (1, 12345),
        juce::MidiMessage (longSysex.getData(), (int) longSysex.getSize()),
        juce::MidiMessage::midiClock(),
        juce::MidiMessage::programChange (2, 5),
    };

    for (auto& m : sent)
        MidiInputTestHooks::inject ("hw-1", m);

    // This message comes from the unchosen input, so the exact packet count below also proves it
    // was not forwarded.
    MidiInputTestHooks::inject ("hw-2", juce::MidiMessage::noteOn (1, 1, (juce::uint8) 1)); // not chosen
    ASSERT_TRUE (MidiInputTestHooks::waitUntilDelivered());
    ASSERT_TRUE (recorder.waitForPackets (std::size (sent)));

    const auto packets = recorder.getPackets();
    ASSERT_EQ (packets.size(), std::size (sent));

    for (size_t i = 0; i < packets.size(); ++i)
    {
        SCOPED_TRACE ("message " + std::to_string (i));
        EXPECT_EQ (packets[i], bytesOf (sent[i]));
    }
}

TEST_F (MidiMergerTest, SwitchingOffRemovesThePortAndClosesInputsAndSwitchingOnBringsBothBack)
{
    plugInChosenKeys();

    setSwitch (false);
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return MidiInputTestHooks::getNumOpenHandles ("hw-1") == 0; },
                                                    3000));
    EXPECT_FALSE (mergerPortExists());

    // Changing the port manager's output count makes it rebuild its ports, and the merger port
    // must not come back while the switch is off.
    portManager->properties.state.setProperty ("NumOutputs", 2, nullptr);
    settle();
    EXPECT_FALSE (mergerPortExists()) << "a port-count change must not bring the merger port back";

    // Switching back on both recreates the port and reopens the chosen input.
    setSwitch (true);
    ASSERT_TRUE (waitForStarted ("hw-1"));
    ASSERT_TRUE (mergerPortExists());

    Bmidi::TestHooks::SourceRecorder recorder (MergerDeviceName);
    MidiInputTestHooks::inject ("hw-1", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    ASSERT_TRUE (recorder.waitForPackets (1));
    EXPECT_EQ (recorder.getPackets()[0], bytesOf (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100)));
}

TEST_F (MidiMergerTest, AMessageArrivingAfterTheMergerPortIsGoneIsNeverSent)
{
    plugInChosenKeys();

    // The port goes while the input is still open and the merger's copy of the switch still
    // reads on: exactly the moment a message can be in flight when the switch goes off. The
    // forwarding path must find no handle instead of sending through the removed port's one.
    portManager->setMergerPortActive (false);
    ASSERT_FALSE (mergerPortExists());
    ASSERT_EQ (MidiInputTestHooks::getNumStartedHandles ("hw-1"), 1);

    // The kit's send counter must not move, which means the message was dropped rather than sent
    // through the stale port.
    const auto sendsBefore = Bmidi::TestHooks::getSendCount();
    MidiInputTestHooks::inject ("hw-1", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    ASSERT_TRUE (MidiInputTestHooks::waitUntilDelivered());
    EXPECT_EQ (Bmidi::TestHooks::getSendCount(), sendsBefore);
}

TEST_F (MidiMergerTest, WithTheSwitchOffNothingReachesTheMergerPort)
{
    plugInChosenKeys();
    Bmidi::TestHooks::SourceRecorder recorder (MergerDeviceName);

    setSwitch (false);
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return MidiInputTestHooks::getNumOpenHandles ("hw-1") == 0; },
                                                    3000));

    MidiInputTestHooks::inject ("hw-1", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    ASSERT_TRUE (MidiInputTestHooks::waitUntilDelivered());
    // Both the input side and the port kit are drained before the recorder is checked for silence.
    ASSERT_TRUE (Bmidi::TestHooks::waitUntilDelivered());
    EXPECT_TRUE (recorder.getPackets().empty());
}

TEST_F (MidiMergerTest, TheChoiceSurvivesARestartOverTheSavedTree)
{
    plugInChosenKeys();

    restart();
    // After a restart nothing is open until a scan lists the input and the restored choice applies
    // to it.
    EXPECT_EQ (MidiInputTestHooks::getNumOpenHandles ("hw-1"), 0);
    scan();
    ASSERT_TRUE (waitForStarted ("hw-1"));
    EXPECT_TRUE (entryFor ("hw-1").getAddToMerger());

    Bmidi::TestHooks::SourceRecorder recorder (MergerDeviceName);
    MidiInputTestHooks::inject ("hw-1", juce::MidiMessage::noteOff (1, 60));
    EXPECT_TRUE (recorder.waitForPackets (1));
}

TEST_F (MidiMergerTest, RestoredInputsOpenFromTheLastListedEntryTowardsTheFirst)
{
    addInput ("Pads", "hw-2");
    plugInChosenKeys();
    choose ("hw-2", true);
    ASSERT_TRUE (waitForStarted ("hw-2"));
    // Before the restart, openings follow the order in which the inputs were ticked.
    EXPECT_EQ (merger->getOpenedInputIdentifiers(), juce::StringArray ({ "hw-1", "hw-2" })) << "in ticking order";

    restart();
    scan();
    ASSERT_TRUE (waitForStarted ("hw-1"));
    ASSERT_TRUE (waitForStarted ("hw-2"));
    // After the restart, a single update opens both inputs, starting from the last listed entry.
    EXPECT_EQ (merger->getOpenedInputIdentifiers(), juce::StringArray ({ "hw-2", "hw-1" }))
        << "one update opens both, Pads (listed after Keys) first";
}

TEST_F (MidiMergerTest, AnUnpluggedChosenInputIsReopenedWhenItComesBack)
{
    plugInChosenKeys();

    MidiInputTestHooks::removeInput ("hw-1");
    scan();
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return MidiInputTestHooks::getNumOpenHandles ("hw-1") == 0; },
                                                    3000));
    EXPECT_FALSE (entryFor ("hw-1").isValid());
    EXPECT_EQ (merger->getOpenedInputIdentifiers().size(), 0);
    // Unplugging removes the entry but leaves the identifier in the stored array, which is what
    // lets the input reopen when it returns.
    EXPECT_EQ (mergerTree()[MidiMergerProperties::MergedDeviceIdentifiersId].size(), 1) << "the choice is kept";

    addInput ("Keys", "hw-1");
    scan();
    ASSERT_TRUE (waitForStarted ("hw-1"));
    EXPECT_TRUE (entryFor ("hw-1").getAddToMerger());
    EXPECT_EQ (entryFor ("hw-1").getConnectionError(), 0);
}

TEST_F (MidiMergerTest, AFailedOpeningShowsConnectionErrorUntilARetrySucceeds)
{
    addInput ("Keys", "hw-1");
    // Every attempt to open hw-1 fails until this is cleared.
    MidiInputTestHooks::setOpenFails ("hw-1", true);
    scan();
    choose ("hw-1", true);
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return entryFor ("hw-1").getConnectionError() == 1; },
                                                    3000));
    EXPECT_EQ (MidiInputTestHooks::getNumOpenHandles ("hw-1"), 0);

    MidiInputTestHooks::setOpenFails ("hw-1", false);
    // The millisecond counter gives a value that differs from the previous one. A ValueTree only
    // notifies when a property actually changes, so writing the same value again would not trigger
    // a retry.
    mergerTree().setProperty (MidiMergerProperties::ToggleRetryConnectionsId, (int) juce::Time::getMillisecondCounter(), nullptr);
    ASSERT_TRUE (waitForStarted ("hw-1"));
    EXPECT_EQ (entryFor ("hw-1").getConnectionError(), 0);
}

TEST_F (MidiMergerTest, UntickingRemovesOnlyTheFirstOccurrenceAndTickingAStoredIdentifierWritesNothing)
{
    addInput ("Keys", "a");
    scan();
    settle();

    // A second properties object writes to the same tree as the merger's.
    MidiMergerProperties props (false);
    props.init (appTree, false, false);
    // "a" is stored twice, and "b" is an identifier with no input behind it.
    props.setMergedDeviceIdentifiers ({ "a", "b", "a" });
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return entryFor ("a").getAddToMerger(); },
                                                    3000));
    ASSERT_TRUE (waitForStarted ("a"));

    int mergerTreeChanges = 0;
    struct Counter : juce::ValueTree::Listener
    {
        int& n;
        explicit Counter (int& c)
            : n (c) {}
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++n; }
    } counter (mergerTreeChanges);

    auto tree = mergerTree();
    tree.addListener (&counter);
    choose ("a", false);
    // Unticking removes only the first "a", leaving one occurrence that still chooses the input.
    EXPECT_EQ (props.getMergedDeviceIdentifiers(), juce::StringArray ({ "b", "a" }));
    EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&] { return entryFor ("a").getAddToMerger(); }, 3000))
        << "the remaining occurrence still chooses the input";
    settle();
    // The counter expects a single write: the untick's. Re-ticking from the remaining occurrence
    // writes nothing.
    EXPECT_EQ (mergerTreeChanges, 1) << "only the untick is written; ticking a stored identifier writes nothing";

    mergerTreeChanges = 0;
    // Storing the same list again fires no property change at all.
    props.setMergedDeviceIdentifiers ({ "b", "a" }); // unchanged list: nobody is told
    EXPECT_EQ (mergerTreeChanges, 0);
    tree.removeListener (&counter);
}

TEST_F (MidiMergerTest, AStoredSwitchOffIsNotAppliedAtStartButTheCopyIsAndNothingIsForwarded)
{
    addInput ("Keys", "hw-1");
    restart ([&]
             {
                 // The stored switch is off, and the stored choice is hw-1.
                 auto t = appTree.getChildWithName (MidiMergerProperties::ID);
                 t.setProperty (MidiMergerProperties::MergerPortActiveId.id, false, nullptr);
                 t.setProperty (MidiMergerProperties::MergedDeviceIdentifiersId, juce::Array<juce::var> { "hw-1" }, nullptr); });

    // The port manager creates the port at start regardless of the stored switch.
    EXPECT_TRUE (mergerPortExists()) << "the port manager makes the merger port at start";
    Bmidi::TestHooks::SourceRecorder recorder (MergerDeviceName);
    scan();
    settle();
    // The merger's copy of the switch reads off, so the chosen input is not opened.
    EXPECT_EQ (MidiInputTestHooks::getNumOpenHandles ("hw-1"), 0);

    // Switching on and then off removes the port, as a normal switch-off does.
    setSwitch (true);
    ASSERT_TRUE (waitForStarted ("hw-1"));
    setSwitch (false);
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return !mergerPortExists(); },
                                                    3000));
}

TEST_F (MidiMergerTest, SwitchingWhileMessagesFlowNeverCrashesAndEndsSilent)
{
    plugInChosenKeys();

    std::atomic<bool> stop{ false };
    // This thread injects a controller message every 200 µs or so, in parallel with the
    // message-loop switching below.
    std::thread feeder ([&]
                        {
                            while (! stop)
                            {
                                MidiInputTestHooks::inject ("hw-1", juce::MidiMessage::controllerEvent (1, 1, 64));
                                std::this_thread::sleep_for (std::chrono::microseconds (200));
                            } });

    for (int i = 0; i < 10; ++i)
    {
        // The switch alternates every 15 ms, starting with off because i is 0.
        setSwitch (i % 2 == 1);
        quorvanetest::runMessageLoopFor (15);
    }

    setSwitch (false);
    settle();
    stop = true;
    feeder.join();
    ASSERT_TRUE (MidiInputTestHooks::waitUntilDelivered());
    // However the switching and the traffic overlapped, the end state has no port and no open
    // handles.
    EXPECT_FALSE (mergerPortExists());
    EXPECT_EQ (MidiInputTestHooks::getNumOpenHandles ("hw-1"), 0);
}

TEST_F (MidiMergerTest, AChosenInputRenamedWhileItStreamsKeepsItsChoiceAndHandleAndLosesNothing)
{
    plugInChosenKeys();
    Bmidi::TestHooks::SourceRecorder recorder (MergerDeviceName);
    ASSERT_TRUE (recorder.isConnected());

    // Recorded before the rename, so the last check can show that the input was not reopened.
    const auto openingsBefore = MidiInputTestHooks::getNumOpenings ("hw-1");

    // 20 microseconds apart, as a controller sweep sends them; spun rather than slept, as a
    // sleep that short lasts far longer.
    std::atomic<int> numSent{ 0 };
    std::atomic<bool> stop{ false };
    std::thread feeder ([&]
                        {
                            auto next = std::chrono::steady_clock::now();

                            while (! stop)
                            {
                                // Each message's value is its own send count modulo 128, so packet
                                // i must carry i % 128 if nothing was lost or reordered.
                                const auto value = numSent.load() % 128;
                                MidiInputTestHooks::inject ("hw-1", juce::MidiMessage::controllerEvent (1, 1, value));
                                ++numSent;
                                next += std::chrono::microseconds (20);

                                while (std::chrono::steady_clock::now() < next && ! stop)
                                    std::this_thread::yield();
                            } });

    // Waiting until more than 100 messages have been sent makes the rename happen in the middle of
    // the stream.
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return numSent > 100; }));
    ASSERT_TRUE (MidiInputTestHooks::renameInput ("hw-1", "Keys (USB)"));
    scan();
    quorvanetest::runMessageLoopFor (200); // the merger's updates for the renamed entry
    stop = true;
    feeder.join();

    ASSERT_TRUE (MidiInputTestHooks::waitUntilDelivered());
    // Waits for as many packets as were sent in total, and the next line requires the counts to
    // match.
    recorder.waitForPackets ((size_t) numSent.load());
    const auto packets = recorder.getPackets();
    ASSERT_EQ (packets.size(), (size_t) numSent.load()) << "messages were lost across the rename";

    for (size_t i = 0; i < packets.size(); ++i)
        ASSERT_EQ (packets[i], bytesOf (juce::MidiMessage::controllerEvent (1, 1, (int) (i % 128)))) << "message " << i;

    // The list shows the new name in a fresh row, which carries the choice of the old one.
    EXPECT_EQ (entryFor ("hw-1").getName(), "Keys (USB)");
    EXPECT_TRUE (entryFor ("hw-1").getAddToMerger());
    EXPECT_EQ (entryFor ("hw-1").getConnectionError(), 0);
    EXPECT_EQ (merger->getOpenedInputIdentifiers(), juce::StringArray ("hw-1"));
    EXPECT_EQ (MidiInputTestHooks::getNumStartedHandles ("hw-1"), 1);
    EXPECT_EQ (MidiInputTestHooks::getNumOpenings ("hw-1"), openingsBefore) << "the input was closed and opened again";
}

namespace
{
// An overload for message lists, used to build the expected packets.
Packets bytesOf (std::initializer_list<juce::MidiMessage> messages)
{
    Packets packets;

    for (auto& m : messages)
        packets.push_back (bytesOf (m));

    return packets;
}

// Declared ahead because ClosingCase holds a pointer to a function that takes this fixture.
class AClosingInput;

struct ClosingCase
{
    const char* name;
    void (*close) (AClosingInput&);
};

// Runs one test body for each way an input can close, which is the parameter.
class AClosingInput : public MidiMergerTest,
                      public ::testing::WithParamInterface<ClosingCase>
{
public:
    void untick() { choose ("hw-1", false); }
    void unplug()
    {
        MidiInputTestHooks::removeInput ("hw-1");
        scan();
    }
    void switchOff() { setSwitch (false); }
    // Reverses build, so in the HubQuitting case the merger is destroyed while the port manager
    // and its port still exist.
    void quit() { tearDown(); } // in the server's order: the merger first, the port manager last
};

// Lets the test framework print a case by its name.
void PrintTo (const ClosingCase& c, std::ostream* os)
{
    *os << c.name;
}

// Supplies the suffix of each instantiated test name, which is why the case names have no spaces.
std::string nameOf (const ::testing::TestParamInfo<ClosingCase>& info)
{
    return info.param.name;
}
} // namespace

TEST_P (AClosingInput, FirstEndsOnTheMergerPortTheNotesAndPedalsItLeftSounding)
{
    plugInChosenKeys();
    Bmidi::TestHooks::SourceRecorder recorder (MergerDeviceName);
    ASSERT_TRUE (recorder.isConnected());

    // Held: ch1 key 60 with the sustain pedal, ch2 key 64. Ended on the way: ch1 key 62, ch3
    // key 67 (all notes off) and ch3's soft pedal (reset all controllers).
    const auto stream = bytesOf ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100),
                                   juce::MidiMessage::noteOn (2, 64, (juce::uint8) 90),
                                   juce::MidiMessage::controllerEvent (1, 64, 127),
                                   juce::MidiMessage::noteOn (1, 62, (juce::uint8) 80),
                                   juce::MidiMessage::noteOff (1, 62),
                                   juce::MidiMessage::noteOn (3, 67, (juce::uint8) 70),
                                   juce::MidiMessage::controllerEvent (3, 123, 0),
                                   juce::MidiMessage::controllerEvent (3, 67, 127),
                                   juce::MidiMessage::controllerEvent (3, 121, 0),
                                   juce::MidiMessage::controllerEvent (1, 7, 100) });

    for (auto& message : stream)
        MidiInputTestHooks::inject ("hw-1", juce::MidiMessage (message.data(), (int) message.size()));

    ASSERT_TRUE (MidiInputTestHooks::waitUntilDelivered());
    // The whole stream must have passed through before the close, so the ends recorded afterwards
    // follow it.
    ASSERT_TRUE (recorder.waitForPackets (stream.size()));

    GetParam().close (*this);
    ASSERT_TRUE (waitForClosed ("hw-1"));

    auto expected = stream;

    // Only what was still sounding is ended: ch1 key 60, then ch1's sustain pedal, then ch2 key
    // 64. Note-offs use velocity 0.
    for (auto& end : { juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0),
                       juce::MidiMessage::controllerEvent (1, 64, 0),
                       juce::MidiMessage::noteOff (2, 64, (juce::uint8) 0) })
        expected.push_back (bytesOf (end));

    // Waits up to 500 ms for the ends, and the exact comparison below also catches any extra
    // packet.
    recorder.waitForPackets (expected.size(), 500);
    EXPECT_EQ (recorder.getPackets(), expected) << "the stream whole, once and in order, then the ends";
}

// The same check runs for four ways of closing: unticking, unplugging, switching off and the hub
// quitting.
INSTANTIATE_TEST_SUITE_P (MidiMergerTest,
                          AClosingInput,
                          ::testing::Values (ClosingCase{ "Unticked", [] (AClosingInput& fixture)
                                                          { fixture.untick(); } },
                                             ClosingCase{ "Unplugged", [] (AClosingInput& fixture)
                                                          { fixture.unplug(); } },
                                             ClosingCase{ "SwitchedOff", [] (AClosingInput& fixture)
                                                          { fixture.switchOff(); } },
                                             ClosingCase{ "HubQuitting", [] (AClosingInput& fixture)
                                                          { fixture.quit(); } }),
                          nameOf);

TEST_F (MidiMergerTest, AKeyOrPedalThatAnotherInputStillHoldsIsNotCutWhenOneCloses)
{
    addInput ("Pads", "hw-2");
    plugInChosenKeys();
    choose ("hw-2", true);
    ASSERT_TRUE (waitForStarted ("hw-2"));
    Bmidi::TestHooks::SourceRecorder recorder (MergerDeviceName);

    // Both inputs hold ch1 key 60 and the ch1 sustain pedal. Only Keys holds ch1 key 62, and only
    // Pads holds ch2 key 62.
    const std::pair<const char*, juce::MidiMessage> stream[] = {
        { "hw-1", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) },
        { "hw-1", juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100) },
        { "hw-1", juce::MidiMessage::controllerEvent (1, 64, 127) },
        { "hw-2", juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90) },
        { "hw-2", juce::MidiMessage::controllerEvent (1, 64, 100) },
        { "hw-2", juce::MidiMessage::noteOn (2, 62, (juce::uint8) 90) },
    };

    for (auto& [identifier, message] : stream)
        MidiInputTestHooks::inject (identifier, message);

    ASSERT_TRUE (MidiInputTestHooks::waitUntilDelivered());
    ASSERT_TRUE (recorder.waitForPackets (std::size (stream)));
    // Clearing here leaves the recorder holding only what the closes send.
    recorder.clear();

    // When Keys closes, only ch1 key 62 is ended, because Pads still holds the other shared key
    // and the pedal.
    EXPECT_EQ (untickAndRecord (recorder, "hw-1", 1), bytesOf ({ juce::MidiMessage::noteOff (1, 62, (juce::uint8) 0) }))
        << "ch1 key 60 and the sustain pedal sound on from Pads";

    // Once Pads, the last holder, closes, it ends its ch1 key 60, the sustain pedal and its ch2
    // key 62.
    EXPECT_EQ (untickAndRecord (recorder, "hw-2", 3), bytesOf ({ juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0),
                                                 juce::MidiMessage::controllerEvent (1, 64, 0),
                                                 juce::MidiMessage::noteOff (2, 62, (juce::uint8) 0) }));
}
