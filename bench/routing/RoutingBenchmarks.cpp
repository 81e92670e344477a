// Router figures: messages per second handed from another thread through the ring to a
// connector, resident memory of a constructed idle router, how closely delayed messages
// arrive at the asked delay, how late a message arrives that wakes a sleeping router, what
// deleting a connector costs while the ring is full, and delivery by address: its throughput,
// its latency while the message thread moves connectors between parents, the release of the
// messages held for a connector that was being built, and a connector built during a stream.

#include "MidiConnector.h"
#include "QuorvaneApp.h"
#include "ZepApp.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
/** Resident memory of this process in kilobytes, from /proc/self/status. */
double readResidentKb()
{
    const auto status = juce::File ("/proc/self/status").loadFileAsString();

    for (auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith ("VmRSS:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();

    return 0.0;
}

class CountingConnector : public Quorvane::MidiConnector
{
public:
    explicit CountingConnector (Quorvane::QuorvaneApp& app)
        : MidiConnector (app, {}) {}

    /** What was asked of one timed message: its delay and when it was handed over. */
    struct Timed
    {
        double askedMs = 0.0;
        double sentAtMs = 0.0;
    };

    bool processInput (QuorvaneMessage& m) override
    {
        // carriedValue n > 0 names timed[n - 1], written before the message was sent.
        if (m.carriedValue != 0)
        {
            const auto& t = timed[(size_t) m.carriedValue - 1];
            errorSumMs += std::abs ((juce::Time::getMillisecondCounterHiRes() - t.sentAtMs) - t.askedMs);
        }

        ++received;
        return true;
    }

    std::vector<Timed> timed;
    std::atomic<juce::int64> received{ 0 };
    double errorSumMs = 0.0; // router thread only
};

/** One application (router) over fresh trees; the hub's settings land in a temporary HOME. */
struct Fixture
{
    Fixture()
        : zepApp (Zepsonic::ZepApp::noMainWindow, runtimeTree, appTree, "QuorvaneBench", "RoutingBench", "0"),
          app (zepApp, runtimeTree, appTree, {})
    {
        // The benchmarks run no message loop, where the router would start by itself.
        app.startRouterThread();
    }

    juce::ValueTree runtimeTree{ "RuntimeProperties" };
    juce::ValueTree appTree{ "AppProperties" };
    Zepsonic::ZepApp zepApp;
    Quorvane::QuorvaneApp app;
};

Fixture* fixture = nullptr;

void waitUntil (const std::function<bool()>& condition)
{
    while (!condition())
        std::this_thread::yield();
}
} // namespace

// Runs first, before other benchmarks free heap memory that a new router could reuse
// without growing the resident set.
static void BM_IdleRouterResidentMemory (benchmark::State& state)
{
    double addedKb = 0.0;

    for (auto _ : state)
    {
        juce::ValueTree runtime ("RuntimeProperties"), tree ("AppProperties");
        const auto before = readResidentKb();
        auto app = std::make_unique<Quorvane::QuorvaneApp> (fixture->zepApp, runtime, tree, Quorvane::ProjectInfoInit{});
        app->startRouterThread();
        juce::Thread::sleep (200);                                 // let it idle for a couple of hundred cycles
        addedKb = juce::jmax (addedKb, readResidentKb() - before); // later rounds may reuse freed pages
        app.reset();
    }

    state.counters["addedResidentMB"] = addedKb / 1024.0;
}
BENCHMARK (BM_IdleRouterResidentMemory)->Iterations (3)->UseRealTime()->Unit (benchmark::kMillisecond);

static void BM_RingHandOverToConnector (benchmark::State& state)
{
    CountingConnector target (fixture->app);
    const auto batch = (int) state.range (0);
    juce::int64 sent = 0;

    const auto message = QuorvaneMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));

    for (auto _ : state)
    {
        // A producer thread that is neither the message thread nor the router thread.
        std::thread producer ([&]
                              {
            for (int i = 0; i < batch; ++i)
                fixture->app.sendMessage (&target, message, Quorvane::MidiRouter::input); });
        producer.join();
        sent += batch;
        waitUntil ([&]
                   { return target.received.load() >= sent; });
    }

    state.SetItemsProcessed (sent);
}
BENCHMARK (BM_RingHandOverToConnector)->Arg (1000)->Arg (16000)->UseRealTime()->Unit (benchmark::kMillisecond);

static void BM_DelayAccuracy (benchmark::State& state)
{
    CountingConnector target (fixture->app);
    juce::Random random (42);
    constexpr int perIteration = 200;
    juce::int64 sent = 0;
    target.timed.resize ((size_t) (perIteration * state.max_iterations));

    for (auto _ : state)
    {
        std::thread producer ([&]
                              {
            for (int i = 0; i < perIteration; ++i)
            {
                const auto index = (size_t) sent + (size_t) i;
                auto& t = target.timed[index];
                t.askedMs = 1.0 + random.nextDouble() * 49.0;
                t.sentAtMs = juce::Time::getMillisecondCounterHiRes();

                QuorvaneMessage m (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
                m.delayMs = t.askedMs;
                m.carriedValue = (juce::uint32) index + 1;
                fixture->app.sendMessage (&target, m, Quorvane::MidiRouter::input);
                juce::Thread::sleep (random.nextInt (3));
            } });
        producer.join();
        sent += perIteration;
        waitUntil ([&]
                   { return target.received.load() >= sent; });
    }

    state.counters["meanAbsErrorMs"] = target.errorSumMs / (double) sent;
}
BENCHMARK (BM_DelayAccuracy)->Iterations (3)->UseRealTime()->Unit (benchmark::kMillisecond);

// How late a message without delay arrives when it wakes a router that has fallen asleep
// after some delayed traffic (which used the wheel's pages). Each round: delayed messages,
// then a pause around the moment the router runs out of idle cycles and sleeps (or well
// after it), then one message from another thread; its lateness is the time from the
// hand-over to its arrival.
static void BM_WakeUpLatencyAfterSleep (benchmark::State& state)
{
    struct Stamping : public Quorvane::MidiConnector
    {
        explicit Stamping (Quorvane::QuorvaneApp& app)
            : MidiConnector (app, {}) {}

        bool processInput (QuorvaneMessage& m) override
        {
            if (m.carriedValue != 0)
                arrivalTicks = juce::Time::getHighResolutionTicks();

            ++received;
            return true;
        }

        std::atomic<juce::int64> arrivalTicks{ 0 };
        std::atomic<juce::int64> received{ 0 };
    };

    Stamping target (fixture->app);
    juce::Random random (7);
    std::vector<double> latenciesMs;
    juce::int64 sent = 0;

    const auto post = [&] (double delayMs, juce::uint32 stamp)
    {
        QuorvaneMessage m (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
        m.delayMs = delayMs;
        m.carriedValue = stamp;
        fixture->app.sendMessage (&target, m, Quorvane::MidiRouter::input);
    };

    for (auto _ : state)
    {
        std::thread ([&]
                     {
            for (int i = 0; i < 256; ++i)
                post (1.0 + (double) (i % 64), 0); })
            .join();
        sent += 256;
        waitUntil ([&]
                   { return target.received.load() >= sent; });

        // The router falls asleep after idleCyclesBeforeSleeping cycles of a millisecond or a
        // little more: the message comes around that moment, or well after it.
        const auto idleMs = Quorvane::MidiRouter::idleCyclesBeforeSleeping;
        juce::Thread::sleep (random.nextBool() ? idleMs - 10 + random.nextInt (idleMs / 2) : 3 * idleMs);

        target.arrivalTicks = 0;
        juce::int64 sentTicks = 0;
        std::thread ([&]
                     {
            sentTicks = juce::Time::getHighResolutionTicks();
            post (0.0, 1); })
            .join();
        ++sent;
        waitUntil ([&]
                   { return target.received.load() >= sent; });
        latenciesMs.push_back (Quorvane::MidiRouter::ticksToMs (target.arrivalTicks.load() - sentTicks));
    }

    std::sort (latenciesMs.begin(), latenciesMs.end());
    const auto percentile = [&] (double p)
    { return latenciesMs[(size_t) juce::jlimit (0, (int) latenciesMs.size() - 1, (int) std::ceil (p * (double) latenciesMs.size()) - 1)]; };
    state.counters["p50Ms"] = percentile (0.5);
    state.counters["p90Ms"] = percentile (0.9);
    state.counters["maxMs"] = latenciesMs.back();
}
BENCHMARK (BM_WakeUpLatencyAfterSleep)->Iterations (40)->UseRealTime()->Unit (benchmark::kMillisecond);

// Deleting a connector disarms what waits for it in the ring and the wheel, and the scan reads
// every waiting message: the worst case is a ring that is full, here of messages for another
// connector, held in the ring by a router that is not cycling. Each iteration builds and deletes
// one connector.
static void BM_DeletingConnectorsUnderAFullRing (benchmark::State& state)
{
    auto& app = fixture->app;
    CountingConnector target (app);
    app.stopRouterThread (2000);

    const auto message = QuorvaneMessage (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    std::thread ([&]
                 {
        for (int i = 0; i < Quorvane::MidiRouter::numSlots; ++i)
            app.sendMessage (&target, message, Quorvane::MidiRouter::input); })
        .join();

    for (auto _ : state)
        CountingConnector doomed (app);

    state.SetItemsProcessed (state.iterations());

    app.startRouterThread();
    waitUntil ([&]
               { return target.received.load() >= Quorvane::MidiRouter::numSlots; });
}
BENCHMARK (BM_DeletingConnectorsUnderAFullRing)->UseRealTime()->Unit (benchmark::kMicrosecond);

namespace
{
const QuorvaneAddress movedAddress{ QuorvaneAddress::routableAppId, 40, 0, 1 };
const QuorvaneAddress stillAddress{ QuorvaneAddress::routableAppId, 40, 0, 2 };
const QuorvaneAddress heldAddress{ QuorvaneAddress::routableAppId, 40, 0, 3 };

QuorvaneMessage addressedTo (QuorvaneAddress address)
{
    QuorvaneMessage m (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100));
    m.destinationAddress = address;
    return m;
}

/** Counts what reaches it, and routes each message on by address when given an address. */
class AddressedConnector : public CountingConnector
{
public:
    AddressedConnector (Quorvane::QuorvaneApp& appToUse, QuorvaneAddress routeOnTo = {})
        : CountingConnector (appToUse), app (appToUse), onward (routeOnTo) {}

    ~AddressedConnector() override { withdrawFromRouter(); }

    bool processInput (QuorvaneMessage& m) override
    {
        if (!onward.isNull())
            app.send (addressedTo (onward), nullptr, Quorvane::MidiRouter::input);

        return CountingConnector::processInput (m);
    }

private:
    Quorvane::QuorvaneApp& app;
    const QuorvaneAddress onward;
};

double percentile (std::vector<double>& values, double fraction)
{
    if (values.empty())
        return 0.0;

    const auto index = (size_t) juce::jlimit (0.0, (double) values.size() - 1.0, fraction * (double) values.size());
    std::nth_element (values.begin(), values.begin() + (std::ptrdiff_t) index, values.end());
    return values[index];
}
} // namespace

// A MIDI thread routes by address: the chain runs at once on that thread.
static void BM_DeliveryByAddress (benchmark::State& state)
{
    auto& app = fixture->app;
    AddressedConnector target (app);
    app.registerConnector (stillAddress, &target);
    const auto batch = (int) state.range (0);

    for (auto _ : state)
        std::thread ([&]
                     {
            for (int i = 0; i < batch; ++i)
                app.send (addressedTo (stillAddress), nullptr, Quorvane::MidiRouter::input); })
            .join();

    state.SetItemsProcessed ((juce::int64) batch * state.iterations());
    app.unregisterConnector (stillAddress, &target);
}
BENCHMARK (BM_DeliveryByAddress)->Arg (16000)->UseRealTime()->Unit (benchmark::kMillisecond);

// Two MIDI threads route by address for 300 ms, one to a connector that the message thread moves
// between two parents every 100 µs, one to a connector left alone; each routing call is timed.
// Counters: median and 99th percentile (µs) over both threads' calls, the 99th percentile and
// the longest call of the thread routing to the connector left alone, the moves per second, and
// the routing calls per second (on two cores, a sender that waits leaves the others more time).
static void BM_DeliveryByAddressWhileConnectorsMove (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    auto& app = fixture->app;
    AddressedConnector moved (app), still (app), parentA (app), parentB (app);
    app.registerConnector (movedAddress, &moved);
    app.registerConnector (stillAddress, &still);
    std::vector<double> allUs, stillUs;
    juce::int64 moves = 0;
    double seconds = 0.0;

    for (auto _ : state)
    {
        std::atomic<bool> stop{ false };
        std::vector<double> perThread[2];

        const auto sender = [&] (int index, QuorvaneAddress address)
        {
            while (!stop.load())
            {
                const auto before = Clock::now();
                app.send (addressedTo (address), nullptr, Quorvane::MidiRouter::input);
                perThread[index].push_back (std::chrono::duration<double, std::micro> (Clock::now() - before).count());
            }
        };

        std::thread first (sender, 0, movedAddress), second (sender, 1, stillAddress);
        const auto start = Clock::now();
        auto* parent = &parentA;

        for (; Clock::now() - start < std::chrono::milliseconds (300); ++moves)
        {
            parent->addChild (&moved, false);
            parent = parent == &parentA ? &parentB : &parentA;
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }

        stop = true;
        first.join();
        second.join();
        seconds += std::chrono::duration<double> (Clock::now() - start).count();
        stillUs.insert (stillUs.end(), perThread[1].begin(), perThread[1].end());
        allUs.insert (allUs.end(), perThread[0].begin(), perThread[0].end());
        allUs.insert (allUs.end(), perThread[1].begin(), perThread[1].end());
    }

    if (auto* p = moved.getParent())
        p->removeChild (&moved);

    state.counters["p50us"] = percentile (allUs, 0.5);
    state.counters["p99us"] = percentile (allUs, 0.99);
    state.counters["aloneP99us"] = percentile (stillUs, 0.99);
    state.counters["aloneMaxUs"] = percentile (stillUs, 1.0);
    state.counters["movesPerS"] = (double) moves / seconds;
    state.counters["callsPerS"] = (double) allUs.size() / seconds;
    app.unregisterConnector (movedAddress, &moved);
    app.unregisterConnector (stillAddress, &still);
}
BENCHMARK (BM_DeliveryByAddressWhileConnectorsMove)->Iterations (3)->UseRealTime()->Unit (benchmark::kMillisecond);

// The router releases as many messages as it holds for a connector that was being built; with
// argument 1 each released chain routes on by address to another connector. Timed: the cycles
// that release them (a slice each, back to back).
static void BM_ReleasingHeldMessages (benchmark::State& state)
{
    auto& app = fixture->app;
    app.stopRouterThread (2000);
    AddressedConnector onward (app);
    app.registerConnector (stillAddress, &onward);
    auto ticks = juce::Time::getHighResolutionTicks();

    for (auto _ : state)
    {
        AddressedConnector fresh (app, state.range (0) != 0 ? stillAddress : QuorvaneAddress{});
        app.registerConnectorBeingBuilt (heldAddress, &fresh);

        std::thread ([&]
                     {
            for (int i = 0; i < Quorvane::MidiRouter::maxHeld; ++i)
                app.send (addressedTo (heldAddress), nullptr, Quorvane::MidiRouter::input); })
            .join();

        app.connectorBuilt (&fresh);
        const auto start = juce::Time::getHighResolutionTicks();
        do
            app.runOneCycleAt (ticks += juce::Time::getHighResolutionTicksPerSecond() / 1000);
        while (app.hasHeldMessages());

        state.SetIterationTime (Quorvane::MidiRouter::ticksToMs (juce::Time::getHighResolutionTicks() - start) / 1000.0);
        app.unregisterConnector (heldAddress, &fresh);
    }

    state.SetItemsProcessed ((juce::int64) Quorvane::MidiRouter::maxHeld * state.iterations());
    app.unregisterConnector (stillAddress, &onward);
    app.startRouterThread();
}
BENCHMARK (BM_ReleasingHeldMessages)->Arg (0)->Arg (1)->Iterations (3)->UseManualTime()->Unit (benchmark::kMillisecond);

namespace
{
const QuorvaneAddress streamedAddress{ QuorvaneAddress::routableAppId, 40, 0, 4 };

/** Spends chainUs in each chain, as an effect would. */
class SlowConnector : public CountingConnector
{
public:
    SlowConnector (Quorvane::QuorvaneApp& appToUse, int chainUs)
        : CountingConnector (appToUse), chainTime (std::chrono::microseconds (chainUs)) {}

    ~SlowConnector() override { withdrawFromRouter(); }

    bool processInput (QuorvaneMessage& m) override
    {
        const auto until = std::chrono::steady_clock::now() + chainTime;

        while (std::chrono::steady_clock::now() < until)
        {
        }

        return CountingConnector::processInput (m);
    }

private:
    const std::chrono::microseconds chainTime;
};

/** Receives one probe at a time through the ring and keeps how late each one came, with when it
    was sent (ms on the high-resolution counter). */
class ProbeConnector : public CountingConnector
{
public:
    explicit ProbeConnector (Quorvane::QuorvaneApp& appToUse)
        : CountingConnector (appToUse) {}

    ~ProbeConnector() override { withdrawFromRouter(); }

    bool processInput (QuorvaneMessage&) override
    {
        const auto sent = sentAtMs.load();
        lateness.push_back ({ sent, juce::Time::getMillisecondCounterHiRes() - sent });
        ++received;
        return true;
    }

    std::atomic<double> sentAtMs{ 0.0 };
    std::atomic<juce::int64> numSent{ 0 };
    std::vector<std::pair<double, double>> lateness; // router thread until the probing stops
};
} // namespace

// A MIDI thread routes by address to a connector whose chains take arg0 µs; 50 ms into its stream
// the connector is built (held until then). The stream goes on at full speed (arg1 = 0) or paced at
// 32 messages per 500 µs (arg1 = 1) while another thread sends a probe through the ring to another
// connector every millisecond, one at a time. Counters: drainMs, the time from the build until
// nothing is held (the bound, 10 s, when it never came), and ringWorstMs, the latest probe sent in
// that time (one still on its way at its end counts as late as it was then).
static void BM_ConnectorBuiltDuringAStream (benchmark::State& state)
{
    auto& app = fixture->app;
    constexpr double boundMs = 10000.0;
    const auto chainUs = (int) state.range (0);
    const auto paced = state.range (1) != 0;
    double drainMs = 0.0, ringWorstMs = 0.0;

    for (auto _ : state)
    {
        ProbeConnector probed (app);
        app.registerConnector (stillAddress, &probed);
        std::atomic<bool> stop{ false };

        std::thread streamer ([&]
                              {
            for (int i = 0; !stop.load(); ++i)
            {
                app.send (addressedTo (streamedAddress), nullptr, Quorvane::MidiRouter::input);

                if (paced && i % 32 == 31)
                    std::this_thread::sleep_for (std::chrono::microseconds (500));
            } });

        std::thread prober ([&]
                            {
            while (!stop.load())
            {
                const auto before = probed.received.load();
                probed.sentAtMs = juce::Time::getMillisecondCounterHiRes();
                ++probed.numSent;
                app.sendMessage (nullptr, addressedTo (stillAddress), Quorvane::MidiRouter::input);

                while (!stop.load() && probed.received.load() == before)
                    std::this_thread::sleep_for (std::chrono::microseconds (50));

                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            } });

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        SlowConnector streamed (app, chainUs);
        app.registerConnectorBeingBuilt (streamedAddress, &streamed);
        std::this_thread::sleep_for (std::chrono::milliseconds (50));

        const auto builtAtMs = juce::Time::getMillisecondCounterHiRes();
        app.connectorBuilt (&streamed);

        while (app.hasHeldMessages() && juce::Time::getMillisecondCounterHiRes() - builtAtMs < boundMs)
            std::this_thread::sleep_for (std::chrono::microseconds (100));

        const auto drainedAtMs = juce::Time::getMillisecondCounterHiRes();

        // A probe still on its way when the held messages are gone is at least that late.
        if (probed.received.load() < probed.numSent.load())
            ringWorstMs = std::max (ringWorstMs, drainedAtMs - probed.sentAtMs.load());

        stop = true;
        streamer.join();
        prober.join();

        // The streamer has stopped: whatever was still held goes now, and the probes are read
        // once the router is past them.
        while (app.hasHeldMessages())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        app.unregisterConnector (streamedAddress, &streamed);
        app.unregisterConnector (stillAddress, &probed);
        drainMs = std::max (drainMs, drainedAtMs - builtAtMs);

        for (auto& [sentAt, late] : probed.lateness)
            if (sentAt >= builtAtMs && sentAt <= drainedAtMs)
                ringWorstMs = std::max (ringWorstMs, late);
    }

    state.counters["drainMs"] = drainMs;
    state.counters["ringWorstMs"] = ringWorstMs;
}
BENCHMARK (BM_ConnectorBuiltDuringAStream)->Args ({ 20, 0 })->Args ({ 20, 1 })->Args ({ 200, 1 })->Args ({ 2000, 0 })->Iterations (1)->UseRealTime()->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // The application base writes its settings file below HOME: keep it out of the user's.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("routing_bench", "");
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    benchmark::Initialize (&argc, argv);

    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        Fixture f;
        fixture = &f;
        benchmark::RunSpecifiedBenchmarks();
        fixture = nullptr;
    }

    benchmark::Shutdown();
    home.deleteRecursively();
    return 0;
}
