#include "HubProcess.h"

#include "HubFiles.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace quorvanetest
{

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
    logFile = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                  .getNonexistentChildFile ("hub", ".log");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, logFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    const auto path = getExecutable().getFullPathName();
    char* argv[] = { const_cast<char*> (path.toRawUTF8()), nullptr };

    const auto result = posix_spawn (&pid, path.toRawUTF8(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy (&actions);

    if (result != 0)
        pid = -1;

    return result == 0;
}

int HubProcess::startAndWaitForPort (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    const auto timedOut = [end]
    { return juce::Time::getMillisecondCounter() > end; };

    // JUCE's single-instance lock is machine-wide: while a hub of another test run on this
    // machine holds it, ours ends at once without publishing a port. Start again until that
    // one is gone.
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

        if (timedOut())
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
