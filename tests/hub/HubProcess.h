#pragma once

// Runs the built hub executable as a child process for end-to-end tests: started with the
// test's HOME, so its settings and port file land in the test's temporary folder, and ended
// with a signal as a user or the system would end it. Its output goes to a log file in HOME.
// Test thread only.

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace quorvanetest
{

class HubProcess
{
public:
    HubProcess() = default;
    ~HubProcess();

    /** Starts the hub executable with the current environment; false when it cannot start. */
    bool start();

    /** Starts the hub and waits until its port file names a usable port; returns the port, or 0
        when the hub cannot start or publishes none within timeoutMs. A hub that ends at once
        because another one runs on this machine is started again until timeoutMs. */
    int startAndWaitForPort (int timeoutMs);

    /** Sends the signal (SIGTERM, SIGINT ...) to the running hub. */
    void sendSignal (int signalNumber);

    /** Waits for the hub to end; returns its exit code, or -1 when it is still running after
        timeoutMs or ended by a signal. */
    int waitForExit (int timeoutMs);

    bool isRunning();
    int getProcessId() const noexcept { return (int) pid; }


    static juce::File getExecutable();

    juce::String readLog() const { return logFile.loadFileAsString(); }

private:
    pid_t pid = -1;
    int exitStatus = -1;
    juce::File logFile;

    JUCE_DECLARE_NON_COPYABLE (HubProcess)
};

} // namespace quorvanetest
