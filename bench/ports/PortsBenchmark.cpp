// Echo throughput and latency through a numbered port, the cost of port-count changes, and what
// the record of sounding notes adds to each message the echo or the merger passes on.
// "Another program" writes into Partiscope Port 01's destination; the bytes are timed when they
// come out of that port's source.

#include "BmidiTestHooks.h"
#include "MidiPortManager.h"
#include "SoundingNotes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// One echoing port and a reader that counts the messages (3-byte packets) coming back.
struct EchoRig
{
    EchoRig()
    {
        Bmidi::TestHooks::reset();
        BmidiWrapper::createNewDevice (port, true);
        wrapper.connectToDevice (port);
        reader = Bmidi::connectToSource (port,
                                         [this] (const juce::uint8*, int numBytes)
                                         { received.fetch_add (numBytes / 3, std::memory_order_release); });
    }

    ~EchoRig()
    {
        reader.reset();
        Bmidi::TestHooks::reset();
    }

    std::vector<juce::uint8> makePacket (int numMessages) const
    {
        std::vector<juce::uint8> packet;

        for (int i = 0; i < numMessages; ++i)
            packet.insert (packet.end(), { 0x90, (juce::uint8) (i & 0x7f), 0x40 });

        return packet;
    }

    void waitFor (juce::int64 count) const
    {
        while (received.load (std::memory_order_acquire) < count)
        {
        }
    }

    const juce::String port = Quorvane::makeNumberedPortName (1);
    BmidiWrapper wrapper;
    std::atomic<juce::int64> received { 0 };
    std::unique_ptr<Bmidi::SourceConnection> reader;
};

void BM_EchoThroughput (benchmark::State& state)
{
    EchoRig rig;
    const auto messagesPerPacket = (int) state.range (0);
    const auto packet = rig.makePacket (messagesPerPacket);
    juce::int64 sent = 0;

    for (auto _ : state)
    {
        Bmidi::sendToDestination (rig.port, packet.data(), (int) packet.size());
        sent += messagesPerPacket;

        // Keep at most ~4096 messages in flight, as a driver's buffer would; look only now and
        // then, so the check itself does not slow the receive thread down.
        if ((sent & 255) < messagesPerPacket)
            while (sent - rig.received.load (std::memory_order_acquire) > 4096)
            {
            }
    }

    rig.waitFor (sent);
    state.SetItemsProcessed (sent);
    state.counters["messages/s"] = benchmark::Counter ((double) sent, benchmark::Counter::kIsRate);
}

void BM_EchoLatency (benchmark::State& state)
{
    EchoRig rig;
    const auto messagesPerPacket = (int) state.range (0);
    const auto packet = rig.makePacket (messagesPerPacket);
    std::vector<double> latenciesUs;
    juce::int64 expected = 0;

    for (auto _ : state)
    {
        expected += messagesPerPacket;
        const auto start = Clock::now();
        Bmidi::sendToDestination (rig.port, packet.data(), (int) packet.size());
        rig.waitFor (expected);
        latenciesUs.push_back (std::chrono::duration<double, std::micro> (Clock::now() - start).count());
    }

    std::sort (latenciesUs.begin(), latenciesUs.end());
    state.counters["median_us"] = latenciesUs[latenciesUs.size() / 2];
    state.counters["p99_us"] = latenciesUs[std::min (latenciesUs.size() - 1, latenciesUs.size() * 99 / 100)];
    state.SetItemsProcessed (expected);
}

void BM_PortCountChange (benchmark::State& state)
{
    Bmidi::TestHooks::reset();
    juce::ValueTree appTree ("AppProperties");
    Quorvane::MidiPortManager manager (appTree);

    for (auto _ : state)
    {
        manager.setNumOutputs (64);
        manager.setNumOutputs (0);

        state.PauseTiming();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (0); // the posted PortUpdateState writes
        state.ResumeTiming();
    }

    // Two changes per iteration (0 -> 64 -> 0): items/s is changes per second.
    state.SetItemsProcessed (state.iterations() * 2);
}
// What the echo and the merger add to each message they pass on: the record of the notes and
// pedals still sounding. A stream of notes struck and released, with a pedal now and then.
void BM_SoundingNotesPerMessage (benchmark::State& state)
{
    std::vector<juce::uint8> stream;

    for (int i = 0; i < 256; ++i)
    {
        const auto key = (juce::uint8) (i & 0x7f);
        stream.insert (stream.end(), { (juce::uint8) (0x90 | (i & 0x0f)), key, (juce::uint8) (i & 1 ? 0 : 100) });
        stream.insert (stream.end(), { 0xb0, (juce::uint8) (i % 8 == 0 ? 64 : 7), (juce::uint8) (i & 0x7f) });
    }

    Quorvane::SoundingNotes notes;

    for (auto _ : state)
        for (size_t p = 0; p < stream.size(); p += 3)
            notes.passOn (stream.data() + p, 3);

    benchmark::DoNotOptimize (notes.isSounding (0, 0));
    state.SetItemsProcessed (state.iterations() * (juce::int64) (stream.size() / 3));
}
} // namespace

BENCHMARK (BM_SoundingNotesPerMessage);
BENCHMARK (BM_EchoThroughput)->Arg (1)->Arg (64)->UseRealTime();
BENCHMARK (BM_EchoLatency)->Arg (1)->Arg (64)->UseRealTime()->Iterations (50000);
BENCHMARK (BM_PortCountChange)->Unit (benchmark::kMillisecond)->UseRealTime();

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
