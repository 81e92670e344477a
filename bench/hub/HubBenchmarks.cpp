// Benchmarks of the hub on loopback: registration time and the port round trip against the
// built hub executable, a port-count handshake 16 -> 32 with seven clients answering at once
// against a server in this process, a bystander's message round trip while another client
// floods the hub, the idle hub's resident memory and CPU load over 30 s (in all and per
// thread), what the hub docked in a tray costs left alone, its popup closed and open: its
// share of one core and how often its threads wake, and how often an idle client app's IPC
// threads wake while it stays connected to the hub (run it on a Release build).

#include "BenchClient.h"
#include "FloodingPeer.h"
#include "HubFiles.h"
#include "HubProcess.h"
#include "HubServerBench.h"
#include "TestClientApp.h"
#include "TestSupport.h"
#include "TrayDesktop.h"
#include "ZepIPCClient.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <csignal>
#include <ctime>
#include <optional>
#include <unistd.h>

using quorvanetest::HubProcess;
using quorvanetest::TestClientApp;

namespace
{
using Clock = std::chrono::steady_clock;

/** The hub executable, run once for all benchmarks that need it, with a HOME of its own, on a
    desktop whose panel has a tray: the panel is there first, as at login, and the hub's icon
    docks in it. */
struct RunningHub
{
    RunningHub()
    {
        quorvanetest::installPlugin ("PartiscopePlugin");
        hasTrayHost = trayHost.start();
        port = hub.startAndWaitForPort (15000);
    }

    quorvanetest::TempHome home;
    quorvanetest::TrayDesktop desktop;
    quorvanetest::TrayHostProcess trayHost{ quorvanetest::TrayHostProcess::Kind::ownXEmbedHost, quorvanetest::PanelEdge::top };
    bool hasTrayHost = false;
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

/** The process's CPU time, to the nanosecond from its CPU clock where the system offers it: the
    clock ticks of /proc's utime and stime are 10 ms, too coarse for a few seconds of an idle
    process. */
double readCpuSeconds (int pid)
{
    clockid_t clock{};
    timespec time{};

    if (clock_getcpuclockid ((pid_t) pid, &clock) == 0 && clock_gettime (clock, &time) == 0)
        return (double) time.tv_sec + (double) time.tv_nsec / 1.0e9;

    return cpuSecondsOfStatFile (juce::File ("/proc/" + juce::String (pid) + "/stat"));
}

/** How often the thread has woken: its context switches, voluntary (it waited) and not. */
double wakeUpsOfStatusFile (const juce::File& statusFile)
{
    double wakeUps = 0;

    for (const auto& line : juce::StringArray::fromLines (statusFile.loadFileAsString()))
        if (line.startsWith ("voluntary_ctxt_switches:") || line.startsWith ("nonvoluntary_ctxt_switches:"))
            wakeUps += (double) line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

    return wakeUps;
}

/** What read gives for each of the process's threads, summed by thread name. */
std::map<juce::String, double> sumPerThreadName (int pid, double (*read) (const juce::File& task))
{
    std::map<juce::String, double> perName;

    for (const auto& task : juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto name = task.getChildFile ("comm").loadFileAsString().trim().replaceCharacter (' ', '_');
        perName[name] += read (task);
    }

    return perName;
}

/** CPU seconds of one of the process's threads. */
double readThreadCpuSeconds (const juce::File& task)
{
    return cpuSecondsOfStatFile (task.getChildFile ("stat"));
}

/** Wake-ups of one of the process's threads. */
double readThreadWakeUps (const juce::File& task)
{
    return wakeUpsOfStatusFile (task.getChildFile ("status"));
}

/** What the hub did while left alone: how long that was, its CPU time, and how much what was
    read of each thread grew, by thread name (only where it grew). */
struct LeftAlone
{
    double seconds = 0, cpuSeconds = 0;
    std::map<juce::String, double> perThread;
};

/** Leaves the process alone for settleMs, past what it was doing, then for measureMs, measured. */
LeftAlone leaveProcessAlone (int pid, int settleMs, int measureMs, double (*readThread) (const juce::File& task))
{
    juce::Thread::sleep (settleMs);
    const auto threadsBefore = sumPerThreadName (pid, readThread);
    const auto cpuBefore = readCpuSeconds (pid);
    const auto start = Clock::now();
    juce::Thread::sleep (measureMs);

    LeftAlone result;
    result.seconds = secondsSince (start);
    result.cpuSeconds = readCpuSeconds (pid) - cpuBefore;

    for (const auto& [name, value] : sumPerThreadName (pid, readThread))
    {
        const auto before = threadsBefore.count (name) > 0 ? threadsBefore.at (name) : 0.0;

        if (value - before > 0.0)
            result.perThread[name] = value - before;
    }

    return result;
}

LeftAlone leaveHubAlone (int settleMs, int measureMs, double (*readThread) (const juce::File& task))
{
    return leaveProcessAlone (runningHub->hub.getProcessId(), settleMs, measureMs, readThread);
}

/** The idle hub over 30 s: its share of one core in all, and per thread (by name). */
void BM_IdleHubOverThirtySeconds (benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto idle = leaveHubAlone (2000, 30000, readThreadCpuSeconds);
        state.SetIterationTime (idle.seconds);
        state.counters["resident_MB"] = (double) readResidentKilobytes (runningHub->hub.getProcessId()) / 1024.0;
        state.counters["cpu_percent_of_one_core"] = 100.0 * idle.cpuSeconds / idle.seconds;

        for (const auto& [name, seconds] : idle.perThread)
            state.counters[("thread_" + name + "_percent").toStdString()] = 100.0 * seconds / idle.seconds;
    }
}

/** The hub left alone for a few seconds: its share of one core, and its wake-ups per second in
    all and per thread (by name). */
void measureHubLeftAlone (benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto idle = leaveHubAlone (1000, 5000, readThreadWakeUps);
        state.SetIterationTime (idle.seconds);
        state.counters["cpu_percent_of_one_core"] = 100.0 * idle.cpuSeconds / idle.seconds;
        double wakeUps = 0;

        for (const auto& [name, count] : idle.perThread)
        {
            wakeUps += count;
            state.counters[("wakeups_per_s_" + name).toStdString()] = count / idle.seconds;
        }

        state.counters["wakeups_per_s"] = wakeUps / idle.seconds;
    }
}

/** A client app that found the hub through its port file, left alone for 10 s while connected:
    how often its threads wake per second: the seeker's, which stays to watch the port file,
    and the connection's reader. */
void BM_IdleClientAppOverTenSeconds (benchmark::State& state)
{
    ZepIPC::Client app (false, quorvanetest::getHubPortFile(), true);
    app.startPortSeeker();

    const auto deadline = Clock::now() + std::chrono::seconds (5);

    while (!app.isConnected() && Clock::now() < deadline)
        juce::Thread::sleep (10);

    if (!app.isConnected())
    {
        state.SkipWithError ("the client app did not find the hub");
        return;
    }

    for (auto _ : state)
    {
        const auto idle = leaveProcessAlone ((int) ::getpid(), 1000, 10000, readThreadWakeUps);
        state.SetIterationTime (idle.seconds);
        double wakeUps = 0;

        // Every thread of this process: the seeker keeps the process's name (the system takes
        // none longer than 15 characters), and the main thread sleeps through the measurement.
        for (const auto& [name, count] : idle.perThread)
        {
            wakeUps += count;
            state.counters[("wakeups_per_s_" + name).toStdString()] = count / idle.seconds;
        }

        state.counters["wakeups_per_s"] = wakeUps / idle.seconds;
    }
}

/** The hub's icon in the benchmarks' own tray host; none, and the benchmark skipped, where that
    host could not start, as on a desktop with a tray of its own: the benchmark clicks with the
    real pointer, which is no one's to take on a user's desktop. */
std::optional<juce::Rectangle<int>> findDockedIcon (benchmark::State& state)
{
    if (!runningHub->hasTrayHost)
    {
        state.SkipWithError ("no tray host of its own started: on a desktop with a tray, run it on a display of its own (scripts/with-display.sh)");
        return std::nullopt;
    }

    auto icon = quorvanetest::TrayDesktop::waitUntilSettled ([]
                                                             { return runningHub->desktop.findDockedIcon(); },
                                                             [] (juce::Rectangle<int>)
                                                             { return true; });

    if (!icon.has_value())
        state.SkipWithError ("the hub's icon did not dock");

    return icon;
}

/** The hub as a user leaves it: docked in the tray, nothing of it open. */
void BM_HubInTheTrayLeftAlonePopupClosed (benchmark::State& state)
{
    if (findDockedIcon (state).has_value())
        measureHubLeftAlone (state);
}

/** The hub docked in the tray, its popup open and the pointer resting on the icon. */
void BM_HubInTheTrayLeftAlonePopupOpen (benchmark::State& state)
{
    const auto icon = findDockedIcon (state);

    if (!icon.has_value())
        return;

    auto& desktop = runningHub->desktop;
    const auto isPopupShown = [&desktop]
    { return desktop.findShownWindow ("Quorvane Hub").has_value(); };
    desktop.click (icon->getCentre());

    if (!quorvanetest::TrayDesktop::waitFor (isPopupShown))
    {
        state.SkipWithError ("no popup opened");
        return;
    }

    measureHubLeftAlone (state);
    desktop.click (icon->getCentre());
    quorvanetest::TrayDesktop::waitFor ([&isPopupShown]
                                        { return !isPopupShown(); });
}

// The tray's come first, while the hub is as fresh as the run command leaves it.
BENCHMARK (BM_HubInTheTrayLeftAlonePopupClosed)->UseManualTime()->Unit (benchmark::kSecond)->Iterations (1);
BENCHMARK (BM_HubInTheTrayLeftAlonePopupOpen)->UseManualTime()->Unit (benchmark::kSecond)->Iterations (1);
BENCHMARK (BM_ConnectToConnectionEstablished)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (200);
BENCHMARK (BM_RequestAvailablePortsToAssignedPorts)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (500);
BENCHMARK (BM_PortCountHandshake16To32WithSevenClients)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (BM_MessageRoundTripDuringAFlood)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (BM_IdleHubOverThirtySeconds)->UseManualTime()->Unit (benchmark::kSecond)->Iterations (1);
BENCHMARK (BM_IdleClientAppOverTenSeconds)->UseManualTime()->Unit (benchmark::kSecond)->Iterations (1);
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
