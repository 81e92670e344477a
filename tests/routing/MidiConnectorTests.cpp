// Connector chains, switches, sustain handling, PartEx path, children and registration.

#include "MidiRouterTestHooks.h"
#include "RoutingTestFixture.h"
#include "StressWatchdog.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

using namespace routingtest;
using Quorvane::MidiConnector;
using Quorvane::MidiRouter;
using Switch = Quorvane::MidiConnector::Switch;

namespace
{
class ConnectorTest : public RouterTest
{
protected:
    void SetUp() override
    {
        RouterTest::SetUp();
        connector = &addConnector ("c");
        connector->addListener (&listener);
    }

    void TearDown() override
    {
        connector->removeListener (&listener);
        RouterTest::TearDown();
    }

    RecordingConnector* connector = nullptr;
    RecordingListener listener{ recording };
};

const juce::StringArray fullNoteChain{ "listener:inputStateChanged", "listener:inputCallback", "c:in",
                                       "listener:outputStateChanged", "listener:outputCallback", "c:out" };
} // namespace

TEST_F (ConnectorTest, InputChainFollowsItsSwitches)
{
    struct Case
    {
        const char* name;
        std::function<void (RecordingConnector&)> arrange;
        QuorvaneMessage message;
        bool forward;
        bool consumed;
        juce::StringArray steps;
    };

    auto controller = makeMessage (juce::MidiMessage::controllerEvent (1, 7, 100));

    const Case cases[] = {
        { "plain note", [] (auto&) {}, noteOn (60), true, false, fullNoteChain },
        { "block input", [] (auto& c)
          { c.setSwitch (Switch::blockInput, true); },
          noteOn (60),
          true,
          true,
          {} },
        { "bypass, forward", [] (auto& c)
          { c.setSwitch (Switch::bypass, true); },
          noteOn (60),
          true,
          false,
          {} },
        { "bypass, no forward", [] (auto& c)
          { c.setSwitch (Switch::bypass, true); },
          noteOn (60),
          false,
          false,
          {} },
        { "block output", [] (auto& c)
          { c.setSwitch (Switch::blockOutput, true); },
          noteOn (60),
          true,
          true,
          { "listener:inputStateChanged", "listener:inputCallback", "c:in" } },
        { "block notes, note", [] (auto& c)
          { c.setSwitch (Switch::blockNotes, true); },
          noteOn (60),
          true,
          true,
          {} },
        { "block notes, controller", [] (auto& c)
          { c.setSwitch (Switch::blockNotes, true); },
          controller,
          true,
          false,
          { "listener:inputCallback", "c:in", "listener:outputCallback", "c:out" } },
        { "input consumed", [] (auto& c)
          { c.consumeInput = true; },
          noteOn (60),
          true,
          true,
          { "listener:inputStateChanged", "listener:inputCallback", "c:in" } },
        { "input monitor off", [] (auto& c)
          { c.getInputMonitor().enabled = false; },
          noteOn (60),
          true,
          false,
          { "c:in", "listener:outputStateChanged", "listener:outputCallback", "c:out" } },
        { "output monitor off", [] (auto& c)
          { c.getOutputMonitor().enabled = false; },
          noteOn (60),
          true,
          false,
          { "listener:inputStateChanged", "listener:inputCallback", "c:in", "c:out" } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TearDown();
        SetUp();
        c.arrange (*connector);

        auto message = c.message;
        EXPECT_EQ (connector->processInputInternal (message, c.forward), c.consumed);
        EXPECT_EQ (recording.getSteps(), c.steps);
    }
}

TEST_F (ConnectorTest, BlockedOrBypassedInputLeavesTheMonitorsAlone)
{
    struct Case
    {
        const char* name;
        Switch which;
        bool forward;
        bool consumed;
    };

    const Case cases[] = {
        { "block input", Switch::blockInput, true, true },
        { "bypass, forward", Switch::bypass, true, false },
        { "bypass, no forward", Switch::bypass, false, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TearDown();
        SetUp();
        connector->setSwitch (c.which, true);

        auto pedal = sustain (true), note = noteOn (60);
        pedal.flags |= QuorvaneMessage::monitorMarker;
        EXPECT_EQ (connector->processInputInternal (pedal, c.forward), c.consumed);
        EXPECT_EQ (connector->processInputInternal (note, c.forward), c.consumed);

        EXPECT_FALSE (connector->getInputMonitor().sustain.load());
        EXPECT_FALSE (connector->getInputMonitor().hasActiveNotes());
        EXPECT_FALSE (connector->getOutputMonitor().hasActiveNotes());
        EXPECT_TRUE (pedal.hasFlag (QuorvaneMessage::monitorMarker)) << "no monitor saw the message";
        EXPECT_EQ (recording.size(), 0u) << "no listener and no processing";
    }
}

TEST_F (ConnectorTest, BlockedNotesStillReachTheInputMonitor)
{
    connector->setSwitch (Switch::blockNotes, true);
    auto m = noteOn (64);
    connector->processInputInternal (m, true);
    EXPECT_TRUE (connector->getInputMonitor().isNoteActive (64));
}

TEST_F (ConnectorTest, RedundantNotesAreDroppedWhereAsked)
{
    connector->setSwitch (Switch::dropRedundantInputNotes, true);
    connector->consumeInput = true;

    auto first = noteOn (60), second = noteOn (60), strayOff = noteOff (61);
    EXPECT_TRUE (connector->processInputInternal (first, true));
    EXPECT_TRUE (connector->processInputInternal (second, true));
    EXPECT_TRUE (connector->processInputInternal (strayOff, true));

    juce::StringArray processed;

    for (auto& r : recording.get())
        if (r.connector == "c")
            processed.add (r.stage);

    EXPECT_EQ (processed, juce::StringArray ({ "in" })) << "only the first note-on reaches processInput";
}

TEST_F (ConnectorTest, RedundantOutputNoteIsConsumedAtTheOutput)
{
    connector->setSwitch (Switch::dropRedundantOutputNotes, true);
    auto first = noteOn (60), second = noteOn (60);

    EXPECT_FALSE (connector->processOutputInternal (first, true));
    EXPECT_TRUE (connector->processOutputInternal (second, true));
    EXPECT_EQ (recording.getSteps(), juce::StringArray ({ "listener:outputStateChanged", "listener:outputCallback", "c:out" }));
}

TEST_F (ConnectorTest, SkipMonitorOnceSkipsOnlyTheInputStage)
{
    auto m = noteOn (60);
    m.flags |= QuorvaneMessage::skipMonitorOnce;

    connector->processInputInternal (m, true);

    EXPECT_EQ (recording.getSteps(), juce::StringArray ({ "c:in", "listener:outputStateChanged", "listener:outputCallback", "c:out" }));
    EXPECT_FALSE (connector->getInputMonitor().isNoteActive (60));
    EXPECT_TRUE (connector->getOutputMonitor().isNoteActive (60));
    EXPECT_FALSE (m.hasFlag (QuorvaneMessage::skipMonitorOnce));
}

TEST_F (ConnectorTest, DirectDeliveryReachesOnlyProcessInputOrProcessOutput)
{
    auto m = noteOn (60);
    m.flags |= QuorvaneMessage::directDelivery;

    onRouterThread ([&]
                    {
        connector->sendMessageToInput (m);
        connector->sendMessageToOutput (m); });

    const auto records = recording.get();
    ASSERT_EQ (recording.getSteps(), juce::StringArray ({ "c:in", "c:out" }));
    EXPECT_FALSE (records[0].message.hasFlag (QuorvaneMessage::directDelivery));
    EXPECT_FALSE (records[1].message.hasFlag (QuorvaneMessage::directDelivery));
}

TEST_F (ConnectorTest, SendingOnTheMessageThreadGoesThroughTheRouter)
{
    connector->sendMessageToInput (noteOn (60));

    EXPECT_EQ (recording.size(), 0u);
    EXPECT_TRUE (app->isMessageWaitingInRing());

    ASSERT_TRUE (app->startRouterThread());
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return recording.getSteps().contains ("c:out"); },
                                                    5000));

    for (auto& r : recording.get())
        EXPECT_EQ (r.thread, app->getThreadId()) << r.stage;

    EXPECT_TRUE (app->stopThread (2000));
}

TEST_F (ConnectorTest, DelayedSendFromAnyThreadIsDelivered)
{
    app->runOneCycleAt (now);

    std::thread midiThread ([&]
                            { connector->sendMessageToInput (noteOn (60, 1, 2.0)); });
    midiThread.join();

    cycleAfter (1.0);
    EXPECT_EQ (recording.size(), 0u);
    cycleAfter (1.0);
    cycleAfter (1.0);
    EXPECT_TRUE (recording.getSteps().contains ("c:in"));
}

TEST_F (ConnectorTest, MessageFromAMidiThreadRunsTheChainOnThatThread)
{
    juce::Thread::ThreadID midiThreadId = nullptr;

    std::thread midiThread ([&]
                            {
        midiThreadId = juce::Thread::getCurrentThreadId();
        connector->sendMessageToInput (noteOn (60)); });
    midiThread.join();

    ASSERT_EQ (recording.getSteps(), fullNoteChain);
    EXPECT_EQ (recording.get()[2].thread, midiThreadId);
}

//==============================================================================
TEST_F (ConnectorTest, SustainHoldsNoteOffsUntilThePedalGoesUp)
{
    connector->setSwitch (Switch::holdNoteOffsWhileSustained, true);

    auto down = sustain (true), held = noteOff (60), up = sustain (false);
    held.voiceMask = 0x8;

    EXPECT_TRUE (connector->processInputInternal (down, true));
    EXPECT_TRUE (connector->getInputMonitor().sustain.load());
    EXPECT_TRUE (connector->processInputInternal (held, true));
    EXPECT_EQ (connector->getHeldNoteOffs (3).size(), 1);
    EXPECT_FALSE (recording.getSteps().contains ("c:in")) << "neither the pedal nor the held note-off was processed";

    recording.clear();
    EXPECT_TRUE (connector->processInputInternal (up, true));

    const auto records = recording.get();
    ASSERT_EQ (recording.getSteps().joinIntoString (","),
               "listener:inputStateChanged,listener:inputCallback,c:in");
    EXPECT_TRUE (records.back().message.midi.isNoteOff()) << "the held note-off goes to processInput";
    EXPECT_EQ (connector->getHeldNoteOffs (3).size(), 0);
}

TEST_F (ConnectorTest, NoteOffWithoutVoiceIsDroppedWhileSustained)
{
    connector->setSwitch (Switch::holdNoteOffsWhileSustained, true);
    auto down = sustain (true), off = noteOff (60), up = sustain (false);

    connector->processInputInternal (down, true);
    EXPECT_TRUE (connector->processInputInternal (off, true));

    for (int voice = 0; voice < QuorvaneMessage::numVoices; ++voice)
        EXPECT_EQ (connector->getHeldNoteOffs (voice).size(), 0);

    recording.clear();
    connector->processInputInternal (up, true);
    EXPECT_FALSE (recording.getSteps().contains ("c:in"));
}

TEST_F (ConnectorTest, NoteOnReleasesOnlyItsOwnVoiceFirst)
{
    connector->setSwitch (Switch::holdNoteOffsWhileSustained, true);
    connector->setSwitch (Switch::releaseHeldOnNoteOn, true);

    auto down = sustain (true), offVoice2 = noteOff (60), offVoice5 = noteOff (62), onVoice2 = noteOn (64);
    offVoice2.voiceMask = 0x4;
    offVoice5.voiceMask = 0x20;
    onVoice2.voiceMask = 0x4;

    connector->processInputInternal (down, true);
    connector->processInputInternal (offVoice2, true);
    connector->processInputInternal (offVoice5, true);
    recording.clear();

    EXPECT_FALSE (connector->processInputInternal (onVoice2, true));

    juce::Array<int> processedNotes;

    for (auto& r : recording.get())
        if (r.connector == "c" && r.stage == "in")
            processedNotes.add (r.message.midi.getNoteNumber());

    EXPECT_EQ (processedNotes, juce::Array<int> ({ 60, 64 }));
    EXPECT_EQ (connector->getHeldNoteOffs (2).size(), 0);
    EXPECT_EQ (connector->getHeldNoteOffs (5).size(), 1);
}

//==============================================================================
TEST_F (ConnectorTest, PartExResetClearsMonitorsAndCallsReset)
{
    auto a = noteOn (60), pedal = sustain (true);
    connector->processInputInternal (a, true);
    connector->processInputInternal (pedal, true);
    recording.clear();

    auto reset = makeMessage (juce::MidiMessage (0x80, 0, 0));
    reset.flags |= QuorvaneMessage::partExFlag;

    onRouterThread ([&]
                    { connector->sendMessageToInput (reset); });

    EXPECT_EQ (connector->resets.load(), 1);
    EXPECT_FALSE (connector->getInputMonitor().hasActiveNotes());
    EXPECT_FALSE (connector->getInputMonitor().sustain.load());
    EXPECT_FALSE (connector->getOutputMonitor().hasActiveNotes());
    EXPECT_EQ (recording.getSteps(), juce::StringArray ({ "listener:partExInputCallback", "c:partExIn",
                                                          "listener:sysExOutputCallback", "c:partExOut" }));
}

TEST_F (ConnectorTest, SysExTakesThePartExPathWithoutReset)
{
    const juce::uint8 bytes[] = { 0xf0, 0x01, 0x02, 0xf7 };
    auto sysEx = makeMessage (juce::MidiMessage (bytes, 4));

    onRouterThread ([&]
                    { connector->sendMessageToInput (sysEx); });

    EXPECT_EQ (connector->resets.load(), 0);
    EXPECT_EQ (recording.getSteps(), juce::StringArray ({ "listener:partExInputCallback", "c:partExIn",
                                                          "listener:sysExOutputCallback", "c:partExOut" }));
}

TEST_F (ConnectorTest, ListenerReenteringTheConnectorIsNotNotifiedTwice)
{
    struct Reentrant : public MidiConnector::Listener
    {
        MidiConnector* target = nullptr;
        int inputCalls = 0;

        void midiInputCallback (MidiConnector*, QuorvaneMessage&) override
        {
            if (++inputCalls == 1)
            {
                auto again = noteOn (70);
                target->processInputInternal (again, false);
            }
        }

        void midiOutputCallback (QuorvaneMessage&) override {}
    } reentrant;

    reentrant.target = connector;
    connector->addListener (&reentrant);

    auto m = noteOn (60);
    connector->processInputInternal (m, true);

    EXPECT_EQ (reentrant.inputCalls, 1);
    EXPECT_TRUE (connector->getInputMonitor().isNoteActive (70)) << "the re-entering message is still processed";
    connector->removeListener (&reentrant);
}

//==============================================================================
namespace
{
class TreeTest : public ConnectorTest
{
protected:
    RecordingConnector& child (const char* name, bool owned = false)
    {
        auto* c = new RecordingConnector (*app, recording, name);

        if (!owned)
            unownedChildren.push_back (std::unique_ptr<RecordingConnector> (c));

        connector->addChild (c, owned);
        return *c;
    }

    void TearDown() override
    {
        // The parent (with its owned children) goes first, then the others, then the app.
        connector->removeListener (&listener);
        connectors.clear();
        unownedChildren.clear();
        RouterTest::TearDown();
    }

    std::vector<std::unique_ptr<RecordingConnector>> unownedChildren;
};
} // namespace

TEST_F (TreeTest, SequentialChildrenStopAtTheFirstThatConsumes)
{
    struct Case
    {
        const char* name;
        bool aConsumes;
        bool aBypassed;
        juce::StringArray steps;
    };

    const Case cases[] = {
        { "none consumes", false, false, { "c:in", "a:in", "a:out", "b:in", "b:out", "c:out" } },
        { "first consumes", true, false, { "c:in", "a:in" } },
        { "first bypassed", true, true, { "c:in", "b:in", "b:out", "c:out" } },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TearDown();
        SetUp();
        connector->removeListener (&listener);
        auto& a = child ("a");
        child ("b");
        a.consumeInput = c.aConsumes;
        a.setSwitch (Switch::bypass, c.aBypassed);

        auto m = makeMessage (juce::MidiMessage::controllerEvent (1, 7, 1));
        connector->processInputInternal (m, true);
        EXPECT_EQ (recording.getSteps(), c.steps);
        connector->addListener (&listener);
    }
}

TEST_F (TreeTest, ParallelChildrenEachGetTheMessageAndTheOutputChainDoesNotRun)
{
    connector->removeListener (&listener);
    connector->parallel = true;

    auto m = makeMessage (juce::MidiMessage::controllerEvent (1, 7, 1));
    onRouterThread ([&]
                    { connector->processInputInternal (m, true); });
    EXPECT_EQ (recording.getSteps(), juce::StringArray ({ "c:in" })) << "no children: still consumed";

    recording.clear();
    child ("a");
    child ("b");
    onRouterThread ([&]
                    { connector->processInputInternal (m, true); });

    // Each child gets the message at its input with forward on, so a's output runs on
    // through b to the parent's output, and then b gets its own copy.
    EXPECT_EQ (recording.getSteps(), juce::StringArray ({ "c:in", "a:in", "a:out", "b:in", "b:out", "c:out",
                                                          "b:in", "b:out", "c:out" }));
    connector->addListener (&listener);
}

TEST_F (TreeTest, OutputGoesToTheNextSiblingOrUpToTheParent)
{
    connector->removeListener (&listener);
    auto& a = child ("a");
    child ("b");

    auto m = makeMessage (juce::MidiMessage::controllerEvent (1, 7, 1));
    a.processInputInternal (m, true);
    EXPECT_EQ (recording.getSteps(), juce::StringArray ({ "a:in", "a:out", "b:in", "b:out", "c:out" }));

    recording.clear();
    a.setSwitch (Switch::outputToParent, true);
    a.processInputInternal (m, true);
    EXPECT_EQ (recording.getSteps(), juce::StringArray ({ "a:in", "a:out", "c:out" }));

    recording.clear();
    a.setSwitch (Switch::outputToParent, false);
    a.setSwitch (Switch::bypass, true);
    a.processInputInternal (m, true);
    EXPECT_EQ (recording.getSteps(), juce::StringArray ({ "b:in", "b:out", "c:out" })) << "bypass passes on unprocessed";
    connector->addListener (&listener);
}

TEST_F (TreeTest, ChildrenKeepIndexAndSiblingLinks)
{
    auto& a = child ("a");
    auto& c = child ("c2");
    auto* b = new RecordingConnector (*app, recording, "b");
    connector->addChild (b, true, 1);

    ASSERT_EQ (connector->getNumChildren(), 3);
    EXPECT_EQ (connector->getChild (1), b);
    EXPECT_TRUE (connector->isChildOwned (1));
    EXPECT_FALSE (connector->isChildOwned (2));
    EXPECT_EQ (b->getIndexInParent(), 1);
    EXPECT_EQ (b->getPreviousSibling(), &a);
    EXPECT_EQ (b->getNextSibling(), &c);
    EXPECT_EQ (c.getIndexInParent(), 2);
    EXPECT_EQ (b->getParent(), connector);

    connector->removeChild (&a);
    EXPECT_EQ (a.getParent(), nullptr);
    EXPECT_EQ (a.getIndexInParent(), -1);
    EXPECT_EQ (b->getIndexInParent(), 0);
    EXPECT_EQ (b->getPreviousSibling(), nullptr);
    EXPECT_FALSE (connector->isChildOwned (1));
    EXPECT_TRUE (connector->isChildOwned (0));
}

TEST_F (TreeTest, ChildDestroyedOnItsOwnLeavesItsParent)
{
    auto& a = child ("a");
    auto& b = child ("b");

    unownedChildren.front().reset();

    ASSERT_EQ (connector->getNumChildren(), 1);
    EXPECT_EQ (connector->getChild (0), &b);
    EXPECT_EQ (b.getPreviousSibling(), nullptr);
    juce::ignoreUnused (a);
}

TEST_F (TreeTest, DestroyingTheParentDeletesOwnedChildrenAndReleasesTheOthers)
{
    struct Watched : public RecordingConnector
    {
        Watched (Quorvane::QuorvaneApp& a, Recording& r, bool& flag)
            : RecordingConnector (a, r, "w"), destroyed (flag) {}
        ~Watched() override { destroyed = true; }
        void parentAboutToChange (MidiConnector* p) override { changes.add (p == nullptr ? "about:null" : "about:set"); }
        void parentChanged (MidiConnector* p) override { changes.add (p == nullptr ? "changed:null" : "changed:set"); }
        bool& destroyed;
        juce::StringArray changes;
    };

    bool ownedDestroyed = false, freeDestroyed = false;
    auto* owned = new Watched (*app, recording, ownedDestroyed);
    auto freeChild = std::make_unique<Watched> (*app, recording, freeDestroyed);
    connector->addChild (owned, true);
    connector->addChild (freeChild.get(), false);

    connector->removeListener (&listener);
    connectors.clear();
    connector = nullptr;

    EXPECT_TRUE (ownedDestroyed);
    EXPECT_FALSE (freeDestroyed);
    EXPECT_EQ (freeChild->getParent(), nullptr);
    EXPECT_EQ (freeChild->getIndexInParent(), -1);
    EXPECT_EQ (freeChild->changes, juce::StringArray ({ "about:set", "changed:set", "about:null", "changed:null" }));

    connector = &addConnector ("c"); // for the fixture's TearDown
    connector->addListener (&listener);
}

//==============================================================================
using ConnectorRegistration = RouterTest;

TEST_F (ConnectorRegistration, NewerConnectorAtAnAddressSurvivesTheOlderOnesDestruction)
{
    const QuorvaneAddress address{ 127, 3, 0, 0 };
    auto older = std::make_unique<RecordingConnector> (*app, recording, "older", address);
    auto newer = std::make_unique<RecordingConnector> (*app, recording, "newer", address);

    waitUntilRegistered (address, newer.get());

    older.reset();
    EXPECT_EQ (app->getRegisteredConnector (address), newer.get());

    onRouterThread ([&]
                    { app->send (addressed (address), nullptr, MidiRouter::input); });
    EXPECT_TRUE (recording.getSteps().contains ("newer:in"));

    newer.reset();
    EXPECT_EQ (app->getRegisteredConnector (address), nullptr);
}

// Messages routed to a connector whose building task has not finished wait for it, in the
// order they came, and go ahead of what is routed to it later; nothing goes to the group's
// fallback meanwhile. A connector destroyed before it was whole takes its messages with it, each
// counted as lost as the ring's overflow is.
TEST_F (ConnectorRegistration, MessagesForAConnectorStillBeingBuiltWaitForItInOrder)
{
    struct Case
    {
        const char* name;
        bool destroyedBeforeWhole;
        juce::StringArray expectedSteps;
        int expectedOverflows; // the held messages a destroyed one took with it are counted as lost
    };

    const Case cases[] = {
        { "built", false, { "fresh:in 60", "fresh:in 61", "fresh:in 62", "fresh:in 63" }, 0 },
        { "destroyed before it was whole", true, { "fallback:in 63" }, 3 },
    };

    const QuorvaneAddress groupAddress{ 127, 7, 0, 0 }, address{ 127, 7, 0, 1 };
    addConnector ("fallback", groupAddress);

    // From another thread, so through the ring, as a MIDI thread would.
    const auto sendFromAnotherThread = [&] (int note)
    {
        auto m = addressed (address);
        m.midi = juce::MidiMessage::noteOn (1, note, (juce::uint8) 100);
        std::thread ([&]
                     { app->sendMessage (nullptr, m, MidiRouter::input); })
            .join();
    };

    // Tasks run in the order they were posted: once this one has run, so has the connector's.
    const auto letTheMessageLoopTurn = []
    {
        auto turned = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([turned]
                                         { *turned = true; });
        EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([turned]
                                                        { return turned->load(); },
                                                        2000));
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        recording.clear();
        app->overflows = 0;
        auto fresh = std::make_unique<RecordingConnector> (*app, recording, "fresh", address);

        for (int note = 60; note < 63; ++note)
            sendFromAnotherThread (note);

        cycleAfter (1.0);

        if (c.destroyedBeforeWhole)
            fresh.reset();

        letTheMessageLoopTurn();
        sendFromAnotherThread (63);
        cycleAfter (1.0);
        cycleAfter (1.0);

        juce::StringArray steps;

        for (auto& r : recording.get())
            if (r.stage == "in")
                steps.add (r.connector + ":in " + juce::String (r.message.midi.getNoteNumber()));

        EXPECT_EQ (steps, c.expectedSteps);
        EXPECT_EQ (app->overflows.load(), c.expectedOverflows);
    }
}

namespace
{
/** Counts what reaches its input. */
class BuildCountingConnector : public MidiConnector
{
public:
    BuildCountingConnector (Quorvane::QuorvaneApp& app, QuorvaneAddress address)
        : MidiConnector (app, address) {}

    ~BuildCountingConnector() override { withdrawFromRouter(); }

    bool processInput (QuorvaneMessage&) override
    {
        ++received;
        return true;
    }

    std::atomic<int> received{ 0 };
};
} // namespace

// What waits for a connector still being built is bounded as the ring is: as many messages as
// the ring has slots wait, each one beyond is lost and counted as a ring overflow is.
TEST_F (ConnectorRegistration, MessagesHeldForAConnectorBeingBuiltAreBoundedLikeTheRing)
{
    const QuorvaneAddress address{ 127, 8, 0, 1 };
    constexpr int beyondTheBound = 100;
    BuildCountingConnector fresh (*app, address); // not whole until the message loop turns

    onRouterThread ([&]
                    {
        for (int i = 0; i < MidiRouter::numSlots + beyondTheBound; ++i)
            app->send (addressed (address), nullptr, MidiRouter::input); });

    EXPECT_EQ (app->overflows.load(), beyondTheBound);
    EXPECT_EQ (fresh.received.load(), 0) << "held while it is being built";

    waitUntilRegistered (address, &fresh);
    cycleUntilNothingIsHeld();
    EXPECT_EQ (fresh.received.load(), MidiRouter::numSlots);
    EXPECT_FALSE (app->hasHeldMessages());
}

namespace
{
/** Keeps the sequence numbers (carried in voiceMask) of what reaches its input, in order; when
    given an address to route on to, sends numOnward messages on there by address for each, as an
    effect forwarding into other parts of a program would (numbered n * numOnward + 0, 1, ...). */
class SequenceConnector : public MidiConnector
{
public:
    SequenceConnector (Quorvane::QuorvaneApp& appToUse, QuorvaneAddress address = {}, QuorvaneAddress routeOnTo = {})
        : MidiConnector (appToUse, address), app (appToUse), onwardAddress (routeOnTo) {}

    ~SequenceConnector() override { withdrawFromRouter(); }

    bool processInput (QuorvaneMessage& m) override
    {
        {
            const juce::ScopedLock sl (lock);
            sequence.push_back (m.voiceMask);
        }

        for (juce::int32 i = 0; i < (onwardAddress.isNull() ? 0 : numOnward); ++i)
            app.send (sequenced (onwardAddress, m.voiceMask * numOnward + i), nullptr, MidiRouter::input);

        return true;
    }

    std::vector<juce::int32> getSequence() const
    {
        const juce::ScopedLock sl (lock);
        return sequence;
    }

    static constexpr juce::int32 numOnward = 16;

    static QuorvaneMessage sequenced (QuorvaneAddress address, juce::int32 number)
    {
        auto m = addressed (address, false);
        m.voiceMask = number;
        return m;
    }

private:
    Quorvane::QuorvaneApp& app;
    const QuorvaneAddress onwardAddress;
    juce::CriticalSection lock;
    std::vector<juce::int32> sequence;
};

/** The numbers from first on, in the order they came, of those in [first, first + count). */
std::vector<juce::int32> subsequence (const std::vector<juce::int32>& all, juce::int32 first, juce::int32 count)
{
    std::vector<juce::int32> result;

    for (auto n : all)
        if (n >= first && n < first + count)
            result.push_back (n);

    return result;
}

// Far above a linear pass under a sanitizer on a loaded machine (well under a second in a Debug
// build), far below a quadratic one (about 100 s in a Debug build).
constexpr int releaseBoundSeconds = 30;

std::vector<juce::int32> numbersFrom (juce::int32 first, juce::int32 count)
{
    std::vector<juce::int32> result ((size_t) count);
    std::iota (result.begin(), result.end(), first);
    return result;
}
} // namespace

// Once a connector is whole, what is routed to it before its held messages have gone waits behind
// them, however many those are: none is lost, the held ones go first, and each sender's messages
// keep their order. Senders on threads of their own leave the router's messages to the router.
TEST_F (ConnectorRegistration, MessagesRoutedToAWholeConnectorBehindAFullHoldAreNeverLost)
{
    const QuorvaneAddress address{ 127, 8, 0, 2 };
    constexpr juce::int32 perSender = 100, firstOfSender[] = { 1000000, 2000000 };
    SequenceConnector fresh (*app, address); // not whole until the message loop turns

    onRouterThread ([&]
                    {
        for (juce::int32 i = 0; i < MidiRouter::maxHeld; ++i)
            app->send (SequenceConnector::sequenced (address, i), nullptr, MidiRouter::input); });
    waitUntilRegistered (address, &fresh);

    // Two MIDI threads route to it before the router's next cycle.
    std::vector<std::thread> senders;

    for (auto first : firstOfSender)
        senders.emplace_back ([this, &address, first]
                              {
            for (juce::int32 i = 0; i < perSender; ++i)
                app->send (SequenceConnector::sequenced (address, first + i), nullptr, MidiRouter::input); });

    for (auto& t : senders)
        t.join();

    EXPECT_EQ (app->overflows.load(), 0) << "messages routed to a whole connector were lost";
    cycleUntilNothingIsHeld();

    const auto received = fresh.getSequence();
    ASSERT_EQ (received.size(), (size_t) (MidiRouter::maxHeld + 2 * perSender));
    EXPECT_EQ (std::vector<juce::int32> (received.begin(), received.begin() + MidiRouter::maxHeld), numbersFrom (0, MidiRouter::maxHeld))
        << "the held messages go first, in the order they came";

    for (auto first : firstOfSender)
        EXPECT_EQ (subsequence (received, first, perSender), numbersFrom (first, perSender)) << "each sender's order is kept";

    EXPECT_FALSE (app->hasHeldMessages());

    // Nothing is held any more: the next message from a MIDI thread runs its chain at once.
    std::thread ([&]
                 { app->send (SequenceConnector::sequenced (address, 7), nullptr, MidiRouter::input); })
        .join();
    EXPECT_EQ (fresh.getSequence().back(), 7);
}

// What the router's thread routes to a whole connector behind its held messages waits behind them
// in a ring's room and no more: a router that keeps delivering from its ring cannot make the
// memory held grow without end, and only what lies beyond that room is lost, reported as the ring's
// overflow is; the rest arrives in order.
TEST_F (ConnectorRegistration, WhatWaitsForAWholeConnectorBehindAFullHoldHasARingsRoom)
{
    const QuorvaneAddress address{ 127, 8, 0, 5 };
    constexpr juce::int32 numBeyond = 10, numLater = MidiRouter::numSlots + numBeyond;
    SequenceConnector fresh (*app, address);

    onRouterThread ([&]
                    {
        for (juce::int32 i = 0; i < MidiRouter::maxHeld; ++i)
            app->send (SequenceConnector::sequenced (address, i), nullptr, MidiRouter::input); });
    waitUntilRegistered (address, &fresh);

    // In a cycle that releases nothing yet: the start hook runs before the release.
    onRouterThread ([&]
                    {
        for (juce::int32 i = 0; i < numLater; ++i)
            app->send (SequenceConnector::sequenced (address, MidiRouter::maxHeld + i), nullptr, MidiRouter::input); });

    EXPECT_EQ (app->overflows.load(), numBeyond) << "only what lies beyond a ring's room is lost";
    cycleUntilNothingIsHeld();

    EXPECT_EQ (fresh.getSequence(), numbersFrom (0, MidiRouter::maxHeldInAll));
    EXPECT_FALSE (app->hasHeldMessages());
}

// Releasing the messages held for a connector costs work in proportion to what is held, also when
// each released chain routes on by address: a look-up for the onward connector must not go through
// everything held. A pass of the full hold through such chains ends well within the watchdog's
// bound; one that walks the hold for each message routed on does not.
TEST_F (ConnectorRegistration, ReleasingAFullHoldWhoseChainsRouteOnByAddressIsLinear)
{
    const QuorvaneAddress address{ 127, 8, 0, 3 }, onwardAddress{ 127, 8, 0, 4 };
    SequenceConnector onward (*app, onwardAddress);
    waitUntilRegistered (onwardAddress, &onward);
    SequenceConnector fresh (*app, address, onwardAddress);

    onRouterThread ([&]
                    {
        for (juce::int32 i = 0; i < MidiRouter::maxHeld; ++i)
            app->send (SequenceConnector::sequenced (address, i), nullptr, MidiRouter::input); });
    waitUntilRegistered (address, &fresh);

    {
        const StressWatchdog watchdog ("the release of a full hold routing on by address", std::chrono::seconds (releaseBoundSeconds));
        cycleUntilNothingIsHeld();
    }

    EXPECT_EQ (fresh.getSequence(), numbersFrom (0, MidiRouter::maxHeld));
    EXPECT_EQ (onward.getSequence(), numbersFrom (0, MidiRouter::maxHeld * SequenceConnector::numOnward)) << "each was routed on, in order";
    EXPECT_EQ (app->overflows.load(), 0);
}

namespace
{
/** A SequenceConnector that does something of its own in its first chain, before it keeps the
    message's number: it may wait there, or change what the router holds meanwhile. */
class FirstChainActingConnector : public SequenceConnector
{
public:
    FirstChainActingConnector (Quorvane::QuorvaneApp& appToUse, QuorvaneAddress address, std::function<void()> action)
        : SequenceConnector (appToUse, address), whileFirstChainRuns (std::move (action)) {}

    ~FirstChainActingConnector() override { withdrawFromRouter(); }

    bool processInput (QuorvaneMessage& m) override
    {
        if (!firstChainStarted.exchange (true))
            whileFirstChainRuns();

        return SequenceConnector::processInput (m);
    }

    void withdraw() { withdrawFromRouter(); }

    std::atomic<bool> firstChainStarted{ false };

private:
    std::function<void()> whileFirstChainRuns;
};

/** Where a sequence of numbers leaves the order 0, 1, 2 ...: "in order" or what came where. */
std::string describeOrder (const std::vector<juce::int32>& received)
{
    for (size_t i = 0; i < received.size(); ++i)
        if (received[i] != (juce::int32) i)
            return "number " + std::to_string (received[i]) + " came at place " + std::to_string (i + 1) + " of " + std::to_string (received.size()) + ", and the last one was " + std::to_string (received.back());

    return "in order";
}

/** Routes 0, 1, ... count - 1 by address to each address in turn: A0 B0 A1 B1 ... */
void routeInTurns (Quorvane::MidiRouter& router, std::initializer_list<QuorvaneAddress> addresses, juce::int32 count)
{
    for (juce::int32 i = 0; i < count; ++i)
        for (auto& address : addresses)
            router.send (SequenceConnector::sequenced (address, i), nullptr, MidiRouter::input);
}
} // namespace

// The release of held messages leaves the router's address lock while each chain runs, so what it
// saw of a connector can change before its next pick. Connectors A and B are being built, A0 B0 A1
// B1 ... are routed to them, and B is built first; while B's first released chain runs, A is built
// (before or after more is routed to it), or withdrawn. A's messages wait for the next pass, all of
// them, so that each arrives in the order it came; a withdrawn A's are lost, each reported.
TEST_F (ConnectorRegistration, HeldMessagesKeepTheirOrderWhenTheirConnectorIsBuiltDuringTheRelease)
{
    enum class Meanwhile
    {
        aIsBuilt,
        aIsBuiltThenRoutedTo,
        aIsRoutedToThenBuilt,
        aIsWithdrawn
    };

    struct Case
    {
        const char* name;
        Meanwhile meanwhile;
    };

    const Case cases[] = {
        { "A is built", Meanwhile::aIsBuilt },
        { "A is built, then one more is routed to it", Meanwhile::aIsBuiltThenRoutedTo },
        { "one more is routed to A, then A is built", Meanwhile::aIsRoutedToThenBuilt },
        { "A is withdrawn", Meanwhile::aIsWithdrawn },
    };

    const QuorvaneAddress addressA{ 127, 8, 0, 6 }, addressB{ 127, 8, 0, 7 };
    constexpr juce::int32 perConnector = 500;

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        app->overflows = 0;
        SequenceConnector a (*app);
        const auto routeOneMoreToA = [&]
        { app->send (SequenceConnector::sequenced (addressA, perConnector), nullptr, MidiRouter::input); };

        FirstChainActingConnector b (*app, {}, [&]
                                     {
            if (c.meanwhile == Meanwhile::aIsRoutedToThenBuilt)
                routeOneMoreToA();

            if (c.meanwhile == Meanwhile::aIsWithdrawn)
                app->withdrawConnector (&a);
            else
                app->connectorBuilt (&a);

            if (c.meanwhile == Meanwhile::aIsBuiltThenRoutedTo)
                routeOneMoreToA(); });

        // Built by a program of its own: it says when each connector is whole.
        app->registerConnectorBeingBuilt (addressA, &a);
        app->registerConnectorBeingBuilt (addressB, &b);
        routeInTurns (*app, { addressA, addressB }, perConnector);
        app->connectorBuilt (&b);
        cycleUntilNothingIsHeld();

        EXPECT_EQ (b.getSequence(), numbersFrom (0, perConnector));

        if (c.meanwhile == Meanwhile::aIsWithdrawn)
        {
            EXPECT_TRUE (a.getSequence().empty());
            EXPECT_EQ (app->overflows.load(), perConnector);
        }
        else
        {
            const auto numRoutedMeanwhile = c.meanwhile == Meanwhile::aIsBuilt ? 0 : 1;
            EXPECT_EQ (a.getSequence(), numbersFrom (0, perConnector + numRoutedMeanwhile)) << describeOrder (a.getSequence());
            EXPECT_EQ (app->overflows.load(), 0);
        }

        EXPECT_FALSE (app->hasHeldMessages());
        app->unregisterConnector (addressA, &a);
        app->unregisterConnector (addressB, &b);
    }
}

// The release takes a connector's held messages a run at a time, each chain after the one before:
// one withdrawn by its own first released chain gets none of the rest, and each of them is lost and
// reported, as the withdrawal reports the held ones it finds.
TEST_F (ConnectorRegistration, HeldMessagesOfAConnectorWithdrawnByItsFirstReleasedChainAreEachReportedLost)
{
    const QuorvaneAddress address{ 127, 8, 0, 10 };
    constexpr juce::int32 numRouted = 100;
    FirstChainActingConnector* withdrawing = nullptr;
    FirstChainActingConnector fresh (*app, {}, [&]
                                     { withdrawing->withdraw(); });
    withdrawing = &fresh;

    app->registerConnectorBeingBuilt (address, &fresh);
    routeInTurns (*app, { address }, numRouted);
    app->connectorBuilt (&fresh);

    // Not on the message thread, where the withdrawal would wait for the chain it is called from.
    std::thread ([this]
                 { app->runOneCycleAt (now += msToTicks (1.0)); })
        .join();

    EXPECT_EQ (fresh.getSequence(), std::vector<juce::int32>{ 0 });
    EXPECT_EQ (app->overflows.load(), numRouted - 1);
    EXPECT_FALSE (app->hasHeldMessages());
}

// The same through the tasks that finish building connectors on the message thread, with the
// router's own thread releasing what they held: B's task runs first, then other work that lasts
// until the release has reached B's first message, then A's task, while B's first chain waits for
// A to be whole.
TEST_F (ConnectorRegistration, HeldMessagesKeepTheirOrderWhenTheBuildingTasksFinishDuringTheRelease)
{
    const QuorvaneAddress addressA{ 127, 8, 0, 8 }, addressB{ 127, 8, 0, 9 };
    constexpr juce::int32 perConnector = 500;
    constexpr int rounds = 3;
    constexpr auto patience = std::chrono::seconds (5);
    ASSERT_TRUE (app->startRouterThread());

    for (int round = 0; round < rounds; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        std::atomic<SequenceConnector*> awaited{ nullptr };
        std::atomic<bool> aWasWholeInTime{ false }, releaseReachedBInTime{ false };

        FirstChainActingConnector b (*app, addressB, [&]
                                     { aWasWholeInTime = waitUntil ([&]
                                                                    {
                auto* a = awaited.load();
                return a != nullptr && !app->isBeingBuilt (a); },
                                                                    patience); });

        juce::MessageManager::callAsync ([&]
                                         { releaseReachedBInTime = waitUntil ([&]
                                                                              { return b.firstChainStarted.load(); },
                                                                              patience); });

        SequenceConnector a (*app, addressA);
        awaited = &a;

        // From a MIDI thread, before the message loop turns: all of them are held.
        std::thread ([&]
                     { routeInTurns (*app, { addressA, addressB }, perConnector); })
            .join();

        EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        { return a.getSequence().size() >= (size_t) perConnector && b.getSequence().size() >= (size_t) perConnector; },
                                                        20000));
        EXPECT_TRUE (releaseReachedBInTime.load());
        EXPECT_TRUE (aWasWholeInTime.load());
        EXPECT_EQ (b.getSequence(), numbersFrom (0, perConnector));
        EXPECT_EQ (a.getSequence(), numbersFrom (0, perConnector)) << describeOrder (a.getSequence());
        EXPECT_EQ (app->overflows.load(), 0);
    }

    ASSERT_TRUE (app->stopRouterThread (2000));
    EXPECT_FALSE (app->hasHeldMessages());
}

namespace
{
/** Spends its own constructor waiting until the messages routed to its address meanwhile have
    left the router's ring; counts each call that comes before that constructor has finished. */
class SlowlyBuiltConnector : public MidiConnector
{
public:
    SlowlyBuiltConnector (Quorvane::QuorvaneApp& app, QuorvaneAddress address, std::function<void()> whileBeingBuilt)
        : MidiConnector (app, address)
    {
        whileBeingBuilt();
        built = true;
    }

    ~SlowlyBuiltConnector() override { withdrawFromRouter(); }

    bool processInput (QuorvaneMessage&) override
    {
        if (!built.load())
            ++callsWhileHalfBuilt;

        ++received;
        return true;
    }

    std::atomic<bool> built{ false };
    std::atomic<int> callsWhileHalfBuilt{ 0 }, received{ 0 };
};
} // namespace

// Once the message loop has been told to stop, the task that would finish a connector's building
// never runs: the application is ending. Such a connector is never called by address, not even
// while its own constructor still runs; what is routed to it is lost and counted as a ring
// overflow is, nothing waits for it, and processor changes stay allowed. In a child process,
// since a message loop once stopped stays stopped for the whole program.
TEST_F (ConnectorRegistration, ConnectorMadeOnceTheMessageLoopHasStoppedIsNeverCalledHalfBuilt)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const QuorvaneAddress address{ 127, 8, 0, 2 };
    constexpr int routedWhileBeingBuilt = 50;

    EXPECT_EXIT (
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
            app->startRouterThread();

            const auto routeFromAMidiThread = [&]
            {
                std::thread ([&]
                             {
                    for (int i = 0; i < routedWhileBeingBuilt; ++i)
                        app->sendMessage (nullptr, addressed (address), MidiRouter::input); })
                    .join();

                while (app->isMessageWaitingInRing())
                    std::this_thread::yield();

                // The last one taken from the ring may still be on its way into the connector.
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
            };

            SlowlyBuiltConnector fresh (*app, address, routeFromAMidiThread);
            app->stopRouterThread (2000);

            const auto changesAllowed = app->areProcessorChangesAllowed();
            std::fprintf (stderr, "calls while half built: %d, received: %d, overflows: %d, held: %d, processor changes allowed: %d\n",
                          fresh.callsWhileHalfBuilt.load(), fresh.received.load(), app->overflows.load(),
                          (int) app->hasHeldMessages(), (int) changesAllowed);
            const auto sound = fresh.callsWhileHalfBuilt.load() == 0 && fresh.received.load() == 0 && app->overflows.load() == routedWhileBeingBuilt && !app->hasHeldMessages() && changesAllowed;
            std::_Exit (sound ? 0 : 1);
        },
        ::testing::ExitedWithCode (0),
        "");
}

TEST_F (ConnectorRegistration, ConnectorThatChangedItsAddressLeavesNoEntryBehind)
{
    const QuorvaneAddress first{ 127, 4, 0, 0 }, second{ 127, 4, 0, 1 };
    auto c = std::make_unique<RecordingConnector> (*app, recording, "c", first);
    waitUntilRegistered (first, c.get());

    c->setAddress (second);
    EXPECT_EQ (app->getRegisteredConnector (first), c.get()) << "registered once, under its first address";
    EXPECT_EQ (app->getRegisteredConnector (second), nullptr);

    c.reset();
    EXPECT_EQ (app->getRegisteredConnector (first), nullptr);
}

// A slow connector called by address on the router thread while the message thread registers
// another one and then deletes the slow one: no lock of the router is held while the chain runs,
// so the registration goes ahead at once, and the deletion waits for the chain to leave.
TEST_F (ConnectorRegistration, RegistrationGoesAheadWhileAMessageIsDeliveredByAddressAndDeletionWaitsForIt)
{
    struct Slow : public RecordingConnector
    {
        Slow (Quorvane::QuorvaneApp& a, Recording& r, QuorvaneAddress address, std::atomic<bool>& finishedFlag)
            : RecordingConnector (a, r, "slow", address), finished (finishedFlag) {}

        ~Slow() override { withdrawFromRouter(); }

        bool processInput (QuorvaneMessage& m) override
        {
            entered = true;
            juce::Thread::sleep (200);
            finished = true;
            return RecordingConnector::processInput (m);
        }

        std::atomic<bool> entered{ false };
        std::atomic<bool>& finished;
    };

    const QuorvaneAddress address{ 127, 9, 0, 0 }, otherAddress{ 127, 9, 0, 1 };
    std::atomic<bool> finished{ false };
    auto slow = std::make_unique<Slow> (*app, recording, address, finished);
    waitUntilRegistered (address, slow.get());
    app->sendMessage (nullptr, addressed (address), MidiRouter::input); // this is the message thread: ring

    std::thread cycle ([&]
                       { app->runOneCycleAt (now); });

    while (!slow->entered)
        std::this_thread::yield();

    auto other = std::make_unique<RecordingConnector> (*app, recording, "other", otherAddress);
    EXPECT_EQ (app->getRegisteredConnector (otherAddress), other.get());
    EXPECT_FALSE (finished.load()) << "the registration waited for the delivery by address";

    slow.reset();
    EXPECT_TRUE (finished.load()) << "the deletion did not wait for the chain";
    cycle.join();
}

//==============================================================================
TEST (BasicMidiMonitor, AppliesNotesAndPedalRegardlessOfChannel)
{
    struct Case
    {
        const char* name;
        QuorvaneMessage message;
        bool changed;
    };

    Quorvane::BasicMidiMonitor monitor;

    const Case steps[] = {
        { "note on ch1", noteOn (60, 1), true },
        { "same note on ch3", noteOn (60, 3), false },
        { "note off ch2 cancels", noteOff (60, 2), true },
        { "stray note off", noteOff (60, 1), false },
        { "velocity 0 is note off", makeMessage (juce::MidiMessage (0x90, 61, 0)), false },
        { "pedal down", sustain (true), true },
        { "pedal down again", sustain (true), false },
        { "pedal up", sustain (false), true },
        { "other controller", makeMessage (juce::MidiMessage::controllerEvent (1, 7, 90)), false },
        { "malformed note 200", makeMessage (juce::MidiMessage (0x90, 200, 100)), false },
    };

    for (auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        auto m = s.message;
        m.flags |= QuorvaneMessage::monitorMarker;
        EXPECT_EQ (monitor.apply (m), s.changed);
        EXPECT_FALSE (m.hasFlag (QuorvaneMessage::monitorMarker));
    }

    EXPECT_FALSE (monitor.hasActiveNotes());
}

TEST (BasicMidiMonitor, DisabledMonitorChangesNothingAndClearKeepsEnabled)
{
    Quorvane::BasicMidiMonitor monitor;
    auto on = noteOn (60);
    monitor.apply (on);

    monitor.enabled = false;
    auto off = noteOff (60);
    off.flags |= QuorvaneMessage::monitorMarker;
    EXPECT_FALSE (monitor.apply (off));
    EXPECT_TRUE (off.hasFlag (QuorvaneMessage::monitorMarker));
    EXPECT_TRUE (monitor.isNoteActive (60));

    monitor.clear();
    EXPECT_FALSE (monitor.hasActiveNotes());
    EXPECT_FALSE (monitor.enabled.load());
}

//==============================================================================
TEST (ConnectorLock, ProcessingIsSharedAndStructureWaitsForOtherThreads)
{
    Quorvane::ConnectorLock lock;
    using Mode = Quorvane::ConnectorLock::Mode;

    std::atomic<int> stage{ 0 };
    std::thread processor ([&]
                           {
        lock.enter (Mode::processingMode);
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
        lock.exit(); });

    while (stage.load() != 1)
        std::this_thread::yield();

    EXPECT_TRUE (lock.tryEnter (Mode::processingMode)) << "processing is shared";
    lock.exit();
    EXPECT_FALSE (lock.tryEnter (Mode::structureMode)) << "structure waits for processing on another thread";

    stage = 2;
    processor.join();

    EXPECT_TRUE (lock.tryEnter (Mode::structureMode));
    EXPECT_TRUE (lock.tryEnter (Mode::processingMode)) << "the holder may enter in either mode";
    lock.exit();
    lock.exit();
    EXPECT_EQ (lock.getHolderCount(), 0);
    EXPECT_EQ (lock.getMode(), Mode::freeMode);
}

TEST (ConnectorLock, ThreadThatLeftMayNotPassAStructureChangeThroughOthersProcessing)
{
    Quorvane::ConnectorLock lock;
    using Mode = Quorvane::ConnectorLock::Mode;

    lock.enter (Mode::processingMode); // this thread is recorded as holder

    std::atomic<int> stage{ 0 };
    std::thread other ([&]
                       {
        lock.enter (Mode::processingMode);
        stage = 1;
        while (stage.load() != 2)
            std::this_thread::yield();
        lock.exit(); });

    while (stage.load() != 1)
        std::this_thread::yield();

    lock.exit();
    EXPECT_FALSE (lock.tryEnter (Mode::structureMode));

    stage = 2;
    other.join();
    EXPECT_TRUE (lock.tryEnter (Mode::structureMode));
    lock.exit();
}

TEST (ConnectorLock, MoreThreadsThanPlacesTakeTurnsAndLeaveTheLockFree)
{
    Quorvane::ConnectorLock lock;
    using Mode = Quorvane::ConnectorLock::Mode;

    // Threads enter and leave in every order, a few nested, so places at the front and at the
    // back fall free while later places are still held.
    constexpr int numThreads = Quorvane::ConnectorLock::maxThreads + 8;
    std::atomic<int> inside{ 0 }, mostInside{ 0 };
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
        threads.emplace_back ([&, t]
                              {
            for (int round = 0; round < 200; ++round)
            {
                lock.enter (Mode::processingMode);
                if ((t + round) % 3 == 0)
                    lock.enter (Mode::processingMode);

                const auto now = ++inside;
                auto seen = mostInside.load();
                while (now > seen && !mostInside.compare_exchange_weak (seen, now)) {}
                std::this_thread::yield();
                --inside;

                if ((t + round) % 3 == 0)
                    lock.exit();
                lock.exit();
            } });

    for (auto& thread : threads)
        thread.join();

    EXPECT_LE (mostInside.load(), Quorvane::ConnectorLock::maxThreads);
    EXPECT_EQ (lock.getHolderCount(), 0);
    EXPECT_EQ (lock.getMode(), Mode::freeMode);
    EXPECT_TRUE (lock.tryEnter (Mode::structureMode)) << "no place is left marked as held";
    lock.exit();
}
