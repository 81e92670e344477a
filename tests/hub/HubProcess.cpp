#include "HubProcess.h"

#include "HubFiles.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace quorvanetest
{
namespace
{
    // The name the hub gives JUCE, which names its single-instance lock file.
    constexpr auto applicationName = "Quorvane Hub";

    // scripts/with-own-app-lock.sh ends with this status, without starting the hub, when the
    // hub would have to share the machine's lock and another process holds it.
    constexpr int lockRefusedStatus = 75;
} // namespace

HubProcess::~HubProcess()
{
    if (!isRunning())
        return;

    sendSignal (SIGTERM);

    if (waitForExit (5000) == -1 && isRunning())
    {
        kill (pid, SIGKILL);
        waitpid (pid, nullptr, 0);
    }
}

juce::File HubProcess::getExecutable()
{
    return juce::File (QUORVANE_HUB_EXECUTABLE);
}

bool HubProcess::start()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    logFile = home.getNonexistentChildFile ("hub", ".log");

    // Every hub started with this HOME shares this folder's lock.
    const auto lockFolder = home.getChildFile ("app-locks");
    lockFolder.createDirectory();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, logFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    juce::StringArray arguments{ "bash", QUORVANE_OWN_APP_LOCK_SCRIPT, lockFolder.getFullPathName(), applicationName };

    // Root passes over every mode unless those rights are taken from the hub's process.
    if (fileModesKept && geteuid() == 0)
        arguments.addArray ({ "setpriv", "--bounding-set=-dac_override,-dac_read_search", "--" });

    if (userToRunAs >= 0 && canRunAsAnotherUser())
    {
        const auto id = juce::String (userToRunAs);
        arguments.addArray ({ "setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--" });
    }

    arguments.add (executable.getFullPathName());
    std::vector<char*> argv;

    for (const auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.toRawUTF8()));

    argv.push_back (nullptr);

    // The script ends in exec, so pid is the hub's own once it runs.
    auto environment = getEnvironment();
    const auto result = posix_spawnp (&pid, "bash", &actions, nullptr, argv.data(), environment.data());
    posix_spawn_file_actions_destroy (&actions);

    if (result != 0)
        pid = -1;

    return result == 0;
}

juce::String HubProcess::runInItsMountNamespace (const juce::StringArray& command) const
{
    if (geteuid() != 0)
        return "changing mounts needs root";

    const auto namespaceOf = [] (const juce::String& process)
    { return juce::File ("/proc/" + process + "/ns/mnt").getLinkedTarget().getFullPathName(); };
    const auto hubs = namespaceOf (juce::String (getProcessId()));

    if (hubs.isEmpty() || hubs == namespaceOf ("self"))
        return "the hub has no mount namespace of its own here, and the machine's is not to be changed";

    juce::ChildProcess process;
    juce::StringArray arguments{ "nsenter", "--target", juce::String (getProcessId()), "--mount", "--" };
    arguments.addArray (command);

    if (!process.start (arguments) || !process.waitForProcessToFinish (10000))
        return "nsenter could not be run";

    const auto output = process.readAllProcessOutput();
    return process.getExitCode() == 0 ? juce::String() : command[0] + " failed: " + output;
}

juce::File HubProcess::seenByIt (const juce::File& path) const
{
    return juce::File ("/proc/" + juce::String (getProcessId()) + "/root" + path.getFullPathName());
}

bool HubProcess::canRunAsAnotherUser()
{
    return geteuid() == 0;
}

std::vector<char*> HubProcess::getEnvironment() const
{
    static char sharedLocks[] = "QUORVANE_SHARED_APP_LOCKS=1";
    const auto nameLength = std::strlen (sharedLocks) - 1;
    std::vector<char*> variables;

    if (machineWideLock)
        variables.push_back (sharedLocks);

    for (auto** variable = environ; *variable != nullptr; ++variable)
        if (!machineWideLock || std::strncmp (*variable, sharedLocks, nameLength) != 0)
            variables.push_back (*variable);

    variables.push_back (nullptr);
    return variables;
}

int HubProcess::startAndWaitForPort (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    const auto timedOut = [end]
    { return juce::Time::getMillisecondCounter() > end; };

    // With the machine's lock, a hub of another test run may take it between the script's look
    // and our hub's start: ours then ends at once without publishing a port, and the next
    // start says who holds the lock.
    for (;;)
    {
        if (!start())
            return 0;

        for (;;)
        {
            const auto port = readPublishedPort();

            if (port >= 2)
                return port;

            if (!isRunning())
                break;

            if (timedOut())
                return 0;

            juce::Thread::sleep (20);
        }

        if (exitStatus == lockRefusedStatus || timedOut())
            return 0;

        juce::Thread::sleep (100);
    }
}

void HubProcess::sendSignal (int signalNumber)
{
    if (pid > 0)
        kill (pid, signalNumber);
}

bool HubProcess::isRunning()
{
    if (pid <= 0)
        return false;

    int status = 0;
    const auto result = waitpid (pid, &status, WNOHANG);

    if (result == 0)
        return true;

    exitStatus = (result == pid && WIFEXITED (status)) ? WEXITSTATUS (status) : -1;
    pid = -1;
    return false;
}

juce::String HubProcess::describeThreads()
{
    if (!isRunning())
        return "no stacks: the hub has ended";

    juce::ChildProcess gdb;
    const juce::StringArray command{ "gdb", "-p", juce::String ((int) pid), "-batch", "-nx", "-ex", "thread apply all bt" };

    if (!gdb.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return "no stacks: gdb did not start";

    // gdb detaches when it is done, leaving the hub as it was.
    return gdb.readAllProcessOutput();
}

int HubProcess::waitForExit (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (isRunning())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return -1;

        juce::Thread::sleep (10);
    }

    return exitStatus;
}

} // namespace quorvanetest
