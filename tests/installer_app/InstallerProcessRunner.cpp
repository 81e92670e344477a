/*
 * Runs installer programs as child processes with a time limit. runInstaller collects standard
 * output while polling, and runInstallerUncaptured only waits for exit. runHeadlessAtOnce starts
 * one headless run per machine root on its own thread through /usr/bin/env, with root and admin
 * variables. manifestEcho returns a file's UTF-8 text plus a newline.
 */
#include "InstallerProcessRunner.h"

#include <thread>

namespace installertest
{

InstallerRun runInstaller (const juce::String& program, const juce::StringArray& arguments, int timeoutMs)
{
    InstallerRun run;
    juce::ChildProcess process;
    juce::StringArray commandLine (program);
    commandLine.addArray (arguments);

    // If the start fails, the run is returned without finished being set.
    if (!process.start (commandLine, juce::ChildProcess::wantStdOut))
        return run;

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    juce::MemoryOutputStream collected;
    char buffer[4096];

    for (;;)
    {
        const auto numRead = process.readProcessOutput (buffer, (int) sizeof (buffer));

        // Output is drained before isRunning is checked, so data written just before exit is still
        // collected.
        if (numRead > 0)
        {
            collected.write (buffer, (size_t) numRead);
            continue;
        }

        if (!process.isRunning())
            break;

        // On timeout the process is killed and the partial output is returned without finished
        // being set.
        if (juce::Time::getMillisecondCounter() > deadline)
        {
            process.kill();
            run.output = collected.toString();
            return run;
        }

        juce::Thread::sleep (20);
    }

    run.finished = true;
    run.exitCode = (int) process.getExitCode();
    run.output = collected.toString();
    return run;
}

InstallerRun runInstallerUncaptured (const juce::String& program, int timeoutMs)
{
    InstallerRun run;
    juce::ChildProcess process;

    if (!process.start (program, 0))
        return run;

    run.finished = process.waitForProcessToFinish (timeoutMs);

    if (!run.finished)
    {
        process.kill();
        return run;
    }

    run.exitCode = (int) process.getExitCode();
    return run;
}

void runHeadlessAtOnce (std::vector<MachineRun>& runs, int timeoutMs)
{
    std::vector<std::thread> threads;

    for (auto& run : runs)
    {
        const juce::StringArray arguments{ "QUORVANE_WINDOWS_ROOT=" + run.root.getFullPathName(), "QUORVANE_WINDOWS_ADMIN=1", run.program, "--headless" };
        // Each thread holds its run by reference, which stays valid because the vector is not
        // resized before every thread is joined.
        threads.emplace_back ([&run, arguments, timeoutMs]
                              { run.result = runInstaller ("/usr/bin/env", arguments, timeoutMs); });
    }

    for (auto& thread : threads)
        thread.join();
}

juce::String manifestEcho (const juce::File& manifestFile)
{
    juce::MemoryBlock bytes;
    manifestFile.loadFileAsData (bytes);
    return juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize()) + "\n";
}

} // namespace installertest
