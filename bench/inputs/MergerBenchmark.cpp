// The merger path: from a simulated hardware input, through the merger, out of the
// "Quorvane Merger Port" virtual source. Measures messages per second and the median latency
// from the moment a message is handed to the input to the moment a reader of the merger
// port's source receives it.

#include "Bmidi.h"
#include "BmidiEndpoints.h"
#include "BmidiTestHooks.h"
#include "MidiInputDeviceList.h"
#include "MidiInputTestHooks.h"
#include "MidiMerger.h"
#include "AppProperties.h"
#include "MidiPortManager.h"
#include "QuorvaneApp.h"
#include "RuntimeProperties.h"
#include "QuorvanePortNames.h"
#include "ZepApp.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace
{
using Clock = std::chrono::steady_clock;

void pump (int ms)
{
    // Runs this thread's message loop for up to ms, so the app objects' queued asynchronous work
    // is dispatched; main runs no loop of its own.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

template <typename Condition>
bool pumpUntil (Condition condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // Pumps in 5 ms slices, so the condition is rechecked at least that often until the timeout.
    while (!condition() && juce::Time::getMillisecondCounter() < end)
        pump (5);

    // Rechecks after the loop, so a condition that came true during the last slice still counts as
    // success.
    return condition();
}

// The hub's MIDI side with one chosen input and a reader on the merger port.
struct MergerRig
{
    MergerRig()
    {
        // Clears the hooks and inputs, so each rig starts with exactly one simulated input,
        // bench-1, whatever an earlier rig left.
        Bmidi::TestHooks::reset();
        Quorvane::MidiInputTestHooks::removeAllInputs();
        Quorvane::MidiInputTestHooks::addInput ("Bench Keys", "bench-1");

        zepApp = std::make_unique<Zepsonic::ZepApp> (Zepsonic::ZepApp::noMainWindow, juce::ValueTree ("RuntimeProperties"),
                                                     juce::ValueTree ("AppProperties"), "QuorvaneBench", "InputsBench",
                                                     "0.0.1");
        // Built in dependency order: app needs zepApp, and merger needs app and portManager.
        app = std::make_unique<Quorvane::QuorvaneApp> (*zepApp, runtime.state, appTree.state);
        portManager = std::make_unique<Quorvane::MidiPortManager> (appTree.state, nullptr);
        list = std::make_unique<Quorvane::MidiInputDeviceList> (*app, false, "(Partiscope|Quorvane)\\sPort\\s\\d+",
                                                                "(Partiscope|Quorvane)\\s*Loopback");
        merger = std::make_unique<MidiMerger> (*app, *portManager);
        // Scans the simulated devices first, then marks bench-1 for the merger.
        list->getScanner().scanDevices();
        list->listProperties.getDevice (juce::MidiDeviceInfo ({}, "bench-1"))
            .state.setProperty (Quorvane::MidiDeviceProperties::AddToMergerId, true, nullptr);

        // ready only once bench-1 reports exactly one started handle, within 5 s.
        ready = pumpUntil ([]
                           { return Quorvane::MidiInputTestHooks::getNumStartedHandles ("bench-1") == 1; },
                           5000);

        // The arrival time is stored before the count is raised, so a waiter that sees the new
        // count reads this arrival's time.
        reader = Bmidi::connectToSource (Quorvane::MergerDeviceName, [this] (const juce::uint8*, int)
                                         {
                                             lastArrival.store (Clock::now().time_since_epoch().count());
                                             received.fetch_add (1); });
        // A null connection also leaves ready false, and each benchmark then skips.
        ready = ready && reader != nullptr;
    }

    ~MergerRig()
    {
        // Resets in reverse of construction, with the reader first, so no callback touches the
        // counters during teardown.
        reader.reset();
        merger.reset();
        list.reset();
        portManager.reset();
        app.reset();
        zepApp.reset();
    }

    void waitForCount (juce::int64 target)
    {
        // Spins with yield rather than pumping, and returns only once target is reached: there is
        // no timeout.
        while (received.load() < target)
            std::this_thread::yield();
    }

    // Declared before the pointers, so these trees outlive the app objects that hold their state.
    RuntimeProperties runtime{ true };
    AppProperties appTree{ true };
    std::unique_ptr<Zepsonic::ZepApp> zepApp;
    std::unique_ptr<Quorvane::QuorvaneApp> app;
    std::unique_ptr<Quorvane::MidiPortManager> portManager;
    std::unique_ptr<Quorvane::MidiInputDeviceList> list;
    std::unique_ptr<MidiMerger> merger;
    std::unique_ptr<Bmidi::SourceConnection> reader;
    std::atomic<juce::int64> received{ 0 };
    // Holds the steady_clock count of the latest arrival; BM_MergerLatency rebuilds it into a time
    // point.
    std::atomic<Clock::rep> lastArrival{ 0 };
    bool ready = false;
};

void BM_MergerThroughput (benchmark::State& state)
{
    MergerRig rig;

    if (!rig.ready)
    {
        state.SkipWithError ("merger rig did not start");
        return;
    }

    const int batch = (int) state.range (0);
    const auto message = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100);

    for (auto _ : state)
    {
        // The target is taken from the current count, so arrivals left from earlier iterations are
        // not counted again.
        const auto target = rig.received.load() + batch;

        for (int i = 0; i < batch; ++i)
            Quorvane::MidiInputTestHooks::inject ("bench-1", message);

        rig.waitForCount (target);
    }

    // Items are iterations times batch, so the reported rate is messages per second; for example,
    // 10 iterations of 1000 give 10000 items.
    state.SetItemsProcessed (state.iterations() * batch);
}

void BM_MergerLatency (benchmark::State& state)
{
    MergerRig rig;

    if (!rig.ready)
    {
        state.SkipWithError ("merger rig did not start");
        return;
    }

    const auto message = juce::MidiMessage::controllerEvent (1, 7, 100);
    std::vector<double> latenciesUs;

    for (auto _ : state)
    {
        // One message is in flight at a time, so after the wait lastArrival belongs to this
        // message.
        const auto target = rig.received.load() + 1;
        const auto sent = Clock::now();
        Quorvane::MidiInputTestHooks::inject ("bench-1", message);
        rig.waitForCount (target);
        const auto arrived = Clock::time_point (Clock::duration (rig.lastArrival.load()));
        latenciesUs.push_back (std::chrono::duration<double, std::micro> (arrived - sent).count());
    }

    std::sort (latenciesUs.begin(), latenciesUs.end());

    if (!latenciesUs.empty())
    {
        // With the 5000 iterations set below, the median is at index 2500.
        state.counters["median_us"] = latenciesUs[latenciesUs.size() / 2];
        // Index 5000 * 99 / 100 = 4950; min keeps the index at size - 1 or below for small counts,
        // so one sample gives index 0.
        state.counters["p99_us"] = latenciesUs[std::min (latenciesUs.size() - 1, latenciesUs.size() * 99 / 100)];
    }
}
} // namespace

BENCHMARK (BM_MergerThroughput)->Arg (1000)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_MergerLatency)->Iterations (5000)->Unit (benchmark::kMicrosecond)->UseRealTime();

int main (int argc, char** argv)
{
    // The application object writes a settings file: keep it out of the user's folder.
    const auto home = juce::File::createTempFile ("inputs-bench-home");
    // createTempFile only picks a unique name; the folder is created here.
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    // The rig builds an application object, which JUCE accepts only in a program that says
    // it is an application; this one has no entry point of its own.
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };

    juce::ScopedJuceInitialiser_GUI juce;
    // Switched before any rig is built, so the rig's addInput and inject act on simulated devices.
    Quorvane::MidiInputTestHooks::useSimulatedInputs();

    benchmark::Initialize (&argc, argv);

    // Unrecognised arguments end the run with 1 before any rig is built.
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    home.deleteRecursively();
    return 0;
}
