#pragma once

// Runs the built hub executable as a child process for end-to-end tests: started with the
// test's HOME, so its settings and port file land in the test's temporary folder, and ended
// with a signal as a user or the system would end it. Its output goes to a log file in HOME.
// JUCE's single-instance lock is machine-wide; the hub gets one of its own in HOME where the
// machine allows it (scripts/with-own-app-lock.sh), so hubs started with the same HOME keep
// each other out and a hub running elsewhere on the machine does not. Where it cannot, a hub
// elsewhere holding the lock makes the start fail at once, the log naming that hub.
// Test thread only.

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <vector>

namespace quorvanetest
{

class HubProcess
{
public:
    /** @param executableToRun  the hub, or a test build of it */
    explicit HubProcess (const juce::File& executableToRun = getExecutable())
        : executable (executableToRun)
    {
    }

    ~HubProcess();

    /** Starts the hub executable with the current environment; false when it cannot start. */
    bool start();

    /** Makes later starts use the machine's single-instance lock, as where the hub can have
        none of its own. */
    void useMachineWideLock() { machineWideLock = true; }

    /** Makes later starts run the hub as a user's hub runs: a folder's or a file's mode refuses
        it what it refuses a user, even when the tests run as root (whose rights to pass over
        modes the hub then does not get). */
    void keepToFileModes() { fileModesKept = true; }

    /** Makes later starts run the hub as another user (uid and gid), as that user's own hub
        would run beside ours; only where the tests run as root, which canRunAsAnotherUser says. */
    void runAsUser (int uid) { userToRunAs = uid; }
    static bool canRunAsAnotherUser();

    /** Starts the hub and waits until its port file names a usable port; returns the port, or 0
        when the hub cannot start or publishes none within timeoutMs. Returns 0 at once when the
        hub would share the machine's lock with one running elsewhere; the log then says why. */
    int startAndWaitForPort (int timeoutMs);

    /** Sends the signal (SIGTERM, SIGINT ...) to the running hub. */
    void sendSignal (int signalNumber);

    /** Waits for the hub to end; returns its exit code, or -1 when it is still running after
        timeoutMs or ended by a signal. */
    int waitForExit (int timeoutMs);

    /** How long a hub told to quit may take to end. A quit waits up to 3 s for the settings'
        last changes to be stored and up to 5 s more for the save thread to stop; the rest is
        room for a Debug or sanitizer build on a loaded two-core machine. */
    static constexpr int quitTimeoutMs = 30000;

    bool isRunning();
    int getProcessId() const noexcept { return (int) pid; }

    /** Runs `command` (mount, umount ...) in the running hub's own mount namespace, the one
        in which it has its single-instance lock, as a volume mounted or unmounted after the
        hub's start: this process and the rest of the machine never see the change, and it
        goes with the hub. Empty when it ran and succeeded; otherwise why not. */
    juce::String runInItsMountNamespace (const juce::StringArray& command) const;

    /** The file at `path` as the running hub sees it, in its own mount namespace. */
    juce::File seenByIt (const juce::File& path) const;

    /** Every thread's stack of the running hub, as gdb shows them, for a test's output when the
        hub does not end or answer; says why when there are none. */
    juce::String describeThreads();

    static juce::File getExecutable();

    /** What the hub wrote, or why it was not started. */
    juce::String readLog() const { return logFile.loadFileAsString(); }

private:
    /** This process's environment for the hub, asking for the machine's lock where wanted. */
    std::vector<char*> getEnvironment() const;

    juce::File executable;
    pid_t pid = -1;
    int exitStatus = -1;
    juce::File logFile;
    bool machineWideLock = false;
    bool fileModesKept = false;
    int userToRunAs = -1;

    JUCE_DECLARE_NON_COPYABLE (HubProcess)
};

} // namespace quorvanetest
