#pragma once

// What the routing tests share: an application (with its router thread stopped, so each
// test steps the router cycle by cycle at chosen times), a connector that records what
// reaches it, and a recording connector listener.

#include "MidiConnector.h"
#include "MidiRouterTestHooks.h"
#include "QuorvaneApp.h"
#include "TestSupport.h"
#include "ZepApp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

// Readable failure messages for the JUCE types the tests compare.
namespace juce
{
inline void PrintTo (const String& s, std::ostream* os)
{
    *os << '"' << s << '"';
}
inline void PrintTo (const StringArray& a, std::ostream* os)
{
    *os << "{ " << a.joinIntoString (", ") << " }";
}

template <typename T>
void PrintTo (const Array<T>& a, std::ostream* os)
{
    *os << "{ ";

    for (auto& item : a)
        *os << item << " ";

    *os << "}";
}
} // namespace juce

namespace routingtest
{

/** An application that counts ring overflows. */
class TestApp : public Quorvane::QuorvaneApp
{
public:
    using Quorvane::QuorvaneApp::QuorvaneApp;

    void bufferOverflow() override { ++overflows; }

    std::atomic<int> overflows{ 0 };
};

/** One line of a recording: which connector, which stage, what and on which thread. */
struct Record
{
    juce::String connector;
    juce::String stage;
    QuorvaneMessage message;
    juce::Thread::ThreadID thread = nullptr;
};

/** Records shared by several connectors, so tests can check the order across them. */
class Recording
{
public:
    void add (Record r)
    {
        const juce::ScopedLock sl (lock);
        records.push_back (std::move (r));
    }

    std::vector<Record> get() const
    {
        const juce::ScopedLock sl (lock);
        return records;
    }

    /** "name:stage" of every record, in order. */
    juce::StringArray getSteps() const
    {
        juce::StringArray steps;

        for (auto& r : get())
            steps.add (r.connector + ":" + r.stage);

        return steps;
    }

    size_t size() const { return get().size(); }

    void clear()
    {
        const juce::ScopedLock sl (lock);
        records.clear();
    }

private:
    juce::CriticalSection lock;
    std::vector<Record> records;
};

/** A connector that records each of its own processing steps and consumes where told to. */
class RecordingConnector : public Quorvane::MidiConnector
{
public:
    RecordingConnector (Quorvane::QuorvaneApp& app, Recording& recordingToUse, juce::String connectorName,
                        QuorvaneAddress address = {})
        : MidiConnector (app, address), recording (recordingToUse), name (std::move (connectorName))
    {
    }

    // A test may drop a connector while the router thread is still inside it, so the chains
    // have to leave before this part of the object goes.
    ~RecordingConnector() override { withdrawFromRouter(); }

    bool processInput (QuorvaneMessage& m) override { return record ("in", m, consumeInput); }
    bool processOutput (QuorvaneMessage& m) override { return record ("out", m, consumeOutput); }
    bool processPartExInput (QuorvaneMessage& m) override { return record ("partExIn", m, consumePartExInput); }
    bool processPartExOutput (QuorvaneMessage& m) override { return record ("partExOut", m, consumePartExOutput); }
    void reset() override { ++resets; }
    bool shouldProcessChildrenParallel() const override { return parallel; }

    bool consumeInput = false;
    bool consumeOutput = false;
    bool consumePartExInput = false;
    bool consumePartExOutput = false;
    bool parallel = false;
    std::atomic<int> resets{ 0 };

private:
    bool record (const char* stage, const QuorvaneMessage& m, bool result)
    {
        recording.add ({ name, stage, m, juce::Thread::getCurrentThreadId() });
        return result;
    }

    Recording& recording;
    juce::String name;
};

/** Records every listener call of a connector as "listener:<callback>". */
class RecordingListener : public Quorvane::MidiConnector::Listener
{
public:
    explicit RecordingListener (Recording& recordingToUse)
        : recording (recordingToUse) {}

    void midiInputCallback (Quorvane::MidiConnector*, QuorvaneMessage& m) override { add ("inputCallback", m); }
    void midiOutputCallback (QuorvaneMessage& m) override { add ("outputCallback", m); }
    void midiInputStateChanged() override { add ("inputStateChanged", {}); }
    void midiOutputStateChanged() override { add ("outputStateChanged", {}); }
    void partExInputCallback (QuorvaneMessage& m) override { add ("partExInputCallback", m); }
    void sysExOutputCallback (QuorvaneMessage& m) override { add ("sysExOutputCallback", m); }

private:
    void add (const char* stage, const QuorvaneMessage& m)
    {
        recording.add ({ "listener", stage, m, juce::Thread::getCurrentThreadId() });
    }

    Recording& recording;
};

inline QuorvaneMessage makeMessage (const juce::MidiMessage& midi, double delayMs = 0.0, juce::int32 voiceMask = 0)
{
    QuorvaneMessage m (midi);
    m.delayMs = delayMs;
    m.voiceMask = voiceMask;
    return m;
}

inline QuorvaneMessage noteOn (int note, int channel = 1, double delayMs = 0.0)
{
    return makeMessage (juce::MidiMessage::noteOn (channel, note, (juce::uint8) 100), delayMs);
}

inline QuorvaneMessage noteOff (int note, int channel = 1, double delayMs = 0.0)
{
    return makeMessage (juce::MidiMessage::noteOff (channel, note), delayMs);
}

inline QuorvaneMessage sustain (bool down)
{
    return makeMessage (juce::MidiMessage::controllerEvent (1, 64, down ? 127 : 0));
}

inline QuorvaneMessage addressed (QuorvaneAddress address, bool fallback = true)
{
    auto m = noteOn (60);
    m.destinationAddress = address;
    m.setFlag (QuorvaneMessage::fallbackRouting, fallback);
    return m;
}

/** Waits, bounded, until the condition holds; true when it did. */
inline bool waitUntil (const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto giveUpAt = std::chrono::steady_clock::now() + limit;

    while (!condition())
    {
        if (std::chrono::steady_clock::now() > giveUpAt)
            return false;

        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    return true;
}

/** A fresh application on temporary trees in a temporary HOME. Its router thread is stopped:
    tests run cycles with cycleAfter, at exactly chosen clock readings. */
class RouterTest : public quorvanetest::TempHomeTest
{
protected:
    void SetUp() override
    {
        recording.clear();
        zepApp = std::make_unique<Zepsonic::ZepApp> (Zepsonic::ZepApp::noMainWindow, runtimeTree, appTree,
                                                     "QuorvaneTests", "RoutingTests", "0.0.1");
        app = std::make_unique<TestApp> (*zepApp, runtimeTree, appTree);
        ASSERT_TRUE (app->stopRouterThread (2000));

        // Large holds take seconds to release under sanitizers: only the tests of the drain
        // deadline keep it.
        Quorvane::MidiRouterTestHooks::setHeldDrainMs (*app, noDrainDeadlineMs);

        // The thread may have cycled before it stopped; tests start from a clock that has not.
        Quorvane::MidiRouterTestHooks::resetClockAndWheel (*app);
    }

    void TearDown() override
    {
        connectors.clear();
        app.reset();
        zepApp.reset();
    }

    /** A recording connector, already in the address map when it has an address. */
    RecordingConnector& addConnector (juce::String name, QuorvaneAddress address = {})
    {
        connectors.push_back (std::make_unique<RecordingConnector> (*app, recording, std::move (name), address));

        if (!address.isNull())
            waitUntilRegistered (address, connectors.back().get());

        return *connectors.back();
    }

    /** Connectors enter the address map at once, but what is routed to them by address waits
        until the message thread has finished building them. */
    void waitUntilRegistered (QuorvaneAddress address, Quorvane::MidiConnector* connector)
    {
        EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        { return app->getRegisteredConnector (address) == connector && !app->isBeingBuilt (connector); },
                                                        2000));
    }

    static constexpr int noDrainDeadlineMs = 3600 * 1000;

    static juce::int64 msToTicks (double ms)
    {
        return (juce::int64) std::llround (ms * (double) juce::Time::getHighResolutionTicksPerSecond() / 1000.0);
    }

    /** Runs fn as if on the router thread: inside one router cycle at the current reading. */
    void onRouterThread (std::function<void()> fn)
    {
        app->startHook = std::move (fn);
        app->runOneCycleAt (now);
        app->startHook = nullptr;
    }

    /** Runs one router cycle whose clock reading lies ms after the previous one. */
    void cycleAfter (double ms)
    {
        now += msToTicks (ms);
        app->runOneCycleAt (now);
    }

    /** Runs router cycles 1 ms apart until nothing is held any more: the router releases held
        messages a slice at a time. */
    void cycleUntilNothingIsHeld()
    {
        constexpr int enoughCycles = 1000000;

        for (int cycle = 0; cycle < enoughCycles && app->hasHeldMessages(); ++cycle)
            cycleAfter (1.0);
    }

    juce::ValueTree runtimeTree{ "RuntimeProperties" };
    juce::ValueTree appTree{ "AppProperties" };
    std::unique_ptr<Zepsonic::ZepApp> zepApp;
    std::unique_ptr<TestApp> app;
    Recording recording;
    std::vector<std::unique_ptr<RecordingConnector>> connectors;
    juce::int64 now = msToTicks (1000.0);
};

} // namespace routingtest
