/*
 * Carries the worker's shared machinery. The constructor wraps the runtime and persisted trees and
 * the manifest child. pause and stopWorker share the thread's wait event. Everything that touches
 * the trees or standard output is posted to the message thread through postIfAlive.
 * finishInstallation posts the error list and then the result handler, which either ends a
 * headless process or logs the outcome and moves the page host to the result page.
 */
#include "installer/app/InstallerProcess.h"

#include "installer/app/ProcessEnd.h"

#include <iostream>

namespace Zepsonic
{

InstallerProcess::InstallerProcess (juce::ValueTree runtimeTree, juce::ValueTree persistedTree)
    : juce::Thread ("ZepInstallerWorker")
{
    JUCE_ASSERT_MESSAGE_THREAD
    runtimeProperties.init (runtimeTree, false);
    appProperties.init (persistedTree, false);
    manifest.init (appProperties.getManifest(), false);
}

InstallerProcess::~InstallerProcess()
{
    stopWorker();
    // Runs after the thread has stopped, so any call that postIfAlive queued earlier finds a null
    // weak reference and does nothing.
    masterReference.clear();
}

void InstallerProcess::stopWorker()
{
    // The exit flag is set before notify, so the pause that wakes sees it and returns false
    // instead of going on.
    signalThreadShouldExit();
    notify();
    stopThread (stopTimeoutMs);
}

bool InstallerProcess::pause (int milliseconds)
{
    // The stop request wakes one wait only: every later pause must end at once as well.
    if (!threadShouldExit())
        wait (milliseconds);

    // The flag is read again after the wait, so a stop that arrives during the wait is reported by
    // this same call.
    return !threadShouldExit();
}

void InstallerProcess::postIfAlive (std::function<void (InstallerProcess&)> call)
{
    juce::WeakReference<InstallerProcess> weakThis (this);

    juce::MessageManager::callAsync ([weakThis, call = std::move (call)]
                                     {
                                         if (auto* worker = weakThis.get())
                                             call (*worker); });
}

void InstallerProcess::log (const juce::String& line)
{
    postIfAlive ([line] (InstallerProcess& worker)
                 { worker.logNow (line); });
}

void InstallerProcess::logNow (const juce::String& line)
{
    JUCE_ASSERT_MESSAGE_THREAD
    runtimeProperties.setLastLogMessage (line);
    std::cout << line << std::endl;
}

LogFunction InstallerProcess::getLogFunction()
{
    // Captures this without a weak reference, so a routine must not call the function once the
    // worker is deleted.
    return [this] (const juce::String& line)
    { log (line); };
}

void InstallerProcess::finishInstallation()
{
    // Copied on the worker thread, so the posted call carries its own list and never reads the
    // member later.
    const auto errors = installErrors;

    postIfAlive ([errors] (InstallerProcess& worker)
                 { worker.runtimeProperties.setInstallationErrors (errors); });

    postIfAlive ([] (InstallerProcess& worker)
                 { worker.handleInstallationResult(); });
}

void InstallerProcess::handleInstallationResult()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto hasErrors = !installErrors.isEmpty();

    if (runtimeProperties.getRunningHeadless())
    {
        // Printed here and now: the process ends below, before anything posted could run.
        if (hasErrors)
        {
            logNow ("Installation finished with errors.");
            logNow (installErrors.joinIntoString ("\n"));
            logNow ("Exiting...");
        }
        else
        {
            logNow ("Installation finished successfully.");
            logNow ("Exiting Installer...");
        }

        juce::Thread::sleep (500);

        // Deletes this worker with the application: nothing of it may be touched afterwards.
        shutDownAndExit (hasErrors ? exitWithErrors : exitSuccess);
    }

    // Reached only with a window, since shutDownAndExit never returns.
    if (hasErrors)
    {
        logNow ("Installation finished with errors.");
        logNow (installErrors.joinIntoString ("\n"));
    }
    else
    {
        logNow ("Installation finished successfully.");
    }

    juce::Thread::sleep (500);
    // The page is written before the toggle, so whatever reacts to the toggle reads the result
    // page.
    appProperties.setNextPageToShow (AppProperties::result);
    runtimeProperties.toggleChangePage();
}

} // namespace Zepsonic
