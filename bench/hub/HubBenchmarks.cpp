// Benchmarks of the hub on loopback: registration time and the port round trip against the
// built hub executable, a port-count handshake 16 -> 32 with seven clients answering at once
// against a server in this process, a bystander's message round trip while another client
// floods the hub, and the idle hub's resident memory and CPU load over 30 s (in all and per
// thread; run it on a Release build).

#include "BenchClient.h"
#include "FloodingPeer.h"
#include "HubFiles.h"
#include "HubProcess.h"
#include "HubServerBench.h"
#include "TestClientApp.h"
#include "TestSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <csignal>
#include <unistd.h>

using quorvanetest::HubProcess;
using quorvanetest::TestClientApp;

namespace
{
using Clock = std::chrono::steady_clock;

/** The hub executable, run once for all benchmarks that need it, with a HOME of its own. */
struct RunningHub
{
    RunningHub()
    {
        quorvanetest::installPlugin ("PartiscopePlugin");
        port = hub.startAndWaitForPort (15000);
    }

    quorvanetest::TempHome home;
    HubProcess hub;
    int port = 0;
};

RunningHub* runningHub = nullptr;

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** Collects the time of each iteration and reports their median and 90th percentile. */
struct IterationTimes
{
    explicit IterationTimes (benchmark::State& s)
        : state (s) {}

    ~IterationTimes()
    {
        if (times.empty())
            return;

        std::sort (times.begin(), times.end());
        state.counters["median_ms"] = 1000.0 * times[times.size() / 2];
        state.counters["p90_ms"] = 1000.0 * times[(times.size() * 9) / 10];
    }

    void add (double seconds)
    {
        times.push_back (seconds);
        state.SetIterationTime (seconds);
    }

    benchmark::State& state;
    std::vector<double> times;
};

void BM_ConnectToConnectionEstablished (benchmark::State& state)
{
    IterationTimes times (state);

    for (auto _ : state)
    {
        BenchClient client;
        const auto start = Clock::now();

        if (!client.connect (runningHub->port) || !client.waitForCount ("ConnectionEstablished", 1))
        {
            state.SkipWithError ("no registration");
            return;
        }

        times.add (secondsSince (start));
        client.disconnect();
        juce::Thread::sleep (2);
    }
}

void BM_RequestAvailablePortsToAssignedPorts (benchmark::State& state)
{
    BenchClient client;

    if (!client.connect (runningHub->port) || !client.waitForCount ("ConnectionEstablished", 1))
    {
        state.SkipWithError ("no registration");
        return;
    }

    client.send ("ProductName", "Partiscope Micro");
    IterationTimes times (state);
    int request = 0;

    for (auto _ : state)
    {
        const auto before = client.count ("AssignedPorts");
        const auto start = Clock::now();
        client.send ("RequestAvailablePorts", ++request);

        if (!client.waitForCount ("AssignedPorts", before + 1))
        {
            state.SkipWithError ("no answer");
            return;
        }

        times.add (secondsSince (start));
    }
}

void BM_PortCountHandshake16To32WithSevenClients (benchmark::State& state)
{
    quorvanetest::HubServerBench server;

    if (!server.start (7))
    {
        state.SkipWithError ("no server");
        return;
    }

    IterationTimes times (state);

    for (auto _ : state)
    {
        const auto seconds = server.runHandshake (32);
        server.runHandshake (16);

        if (seconds < 0)
        {
            state.SkipWithError ("handshake did not end");
            return;
        }

        times.add (seconds);
    }
}

/** A bystander's "Message" round trip to the hub while another client writes "UsedPorts"
    changes as fast as it can; five more registered clients receive the hub's republications. */
void BM_MessageRoundTripDuringAFlood (benchmark::State& state)
{
    std::vector<std::unique_ptr<TestClientApp>> others;

    for (int i = 0; i < 5; ++i)
        others.push_back (TestClientApp::connectAndRegister (runningHub->port, "Partiscope Micro"));

    auto bystander = TestClientApp::connectAndRegister (runningHub->port, "Partiscope Micro");

    if (bystander == nullptr || !TestClientApp::waitUntil ([&]
                                                           { return bystander->has ("ServerUuid"); }) ||
        bystander->timeMessageRoundTrip() < 0)
    {
        state.SkipWithError ("no registration");
        return;
    }

    quorvanetest::FloodingPeer flooder;

    if (!flooder.start (runningHub->port))
    {
        state.SkipWithError ("no flooding client");
        return;
    }

    juce::Thread::sleep (500);
    IterationTimes times (state);
    double slowest = 0;

    for (auto _ : state)
    {
        const auto ms = bystander->timeMessageRoundTrip (120000);

        if (ms < 0)
        {
            state.SkipWithError ("no answer within two minutes");
            return;
        }

        slowest = juce::jmax (slowest, ms);
        times.add (ms / 1000.0);
    }

    state.counters["max_ms"] = slowest;
    state.counters["flood_changes_sent"] = (double) flooder.getNumSent();
    flooder.stop();
}

juce::int64 readResidentKilobytes (int pid)
{
    const auto status = juce::File ("/proc/" + juce::String (pid) + "/status").loadFileAsString();

    for (const auto& line : juce::StringArray::fromLines (status))
        if (line.startsWith ("VmRSS:"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

    return -1;
}

double cpuSecondsOfStatFile (const juce::File& statFile)
{
    const auto stat = statFile.loadFileAsString();
    juce::StringArray fields;
    fields.addTokens (stat.fromLastOccurrenceOf (")", false, false), " ", "");
    fields.removeEmptyStrings();

    // After the name: state is field 0, utime field 11 and stime field 12.
    const auto ticks = fields[11].getLargeIntValue() + fields[12].getLargeIntValue();
    return (double) ticks / (double) sysconf (_SC_CLK_TCK);
}

double readCpuSeconds (int pid)
{
    return cpuSecondsOfStatFile (juce::File ("/proc/" + juce::String (pid) + "/stat"));
}

/** CPU seconds of each of the process's threads, summed by thread name. */
std::map<juce::String, double> readCpuSecondsPerThread (int pid)
{
    std::map<juce::String, double> perName;

    for (const auto& task : juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto name = task.getChildFile ("comm").loadFileAsString().trim().replaceCharacter (' ', '_');
        perName[name] += cpuSecondsOfStatFile (task.getChildFile ("stat"));
    }

    return perName;
}

/** The idle hub over 30 s: its share of one core in all, and per thread (by name). */
void BM_IdleHubOverThirtySeconds (benchmark::State& state)
{
    const auto pid = runningHub->hub.getProcessId();

    for (auto _ : state)
    {
        juce::Thread::sleep (2000); // past the start-up work
        const auto threadsBefore = readCpuSecondsPerThread (pid);
        const auto cpuBefore = readCpuSeconds (pid);
        const auto start = Clock::now();
        juce::Thread::sleep (30000);
        const auto elapsed = secondsSince (start);
        const auto cpu = readCpuSeconds (pid) - cpuBefore;

        state.SetIterationTime (elapsed);
        state.counters["resident_MB"] = (double) readResidentKilobytes (pid) / 1024.0;
        state.counters["cpu_percent_of_one_core"] = 100.0 * cpu / elapsed;

        for (const auto& [name, seconds] : readCpuSecondsPerThread (pid))
        {
            const auto before = threadsBefore.count (name) > 0 ? threadsBefore.at (name) : 0.0;

            if (seconds - before > 0.0)
                state.counters[("thread_" + name + "_percent").toStdString()] = 100.0 * (seconds - before) / elapsed;
        }
    }
}

BENCHMARK (BM_ConnectToConnectionEstablished)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (200);
BENCHMARK (BM_RequestAvailablePortsToAssignedPorts)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (500);
BENCHMARK (BM_PortCountHandshake16To32WithSevenClients)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (BM_MessageRoundTripDuringAFlood)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (BM_IdleHubOverThirtySeconds)->UseManualTime()->Unit (benchmark::kSecond)->Iterations (1);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    RunningHub hub;
    runningHub = &hub;

    if (hub.port < 2)
    {
        std::fprintf (stderr, "the hub did not start:\n%s\n", hub.hub.readLog().toRawUTF8());
        return 1;
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
