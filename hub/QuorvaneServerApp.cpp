#include "QuorvaneServerApp.h"

#include "AppProperties.h"
#include "QuitSignalWatcher.h"
#include "ServerRuntimeProperties.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

QuorvaneServerApp* QuorvaneServerApp::create()
{
    const ServerRuntimeProperties runtime (true);
    const AppProperties persistent (true);
    return new QuorvaneServerApp (runtime.state, persistent.state);
}

QuorvaneServerApp::QuorvaneServerApp (const juce::ValueTree& runtime, const juce::ValueTree& persistent)
    : Zepsonic::ZepApp (noMainWindow, runtime, persistent,
                        "Quorvane", "Quorvane Hub", "1.1.2",
                        { 600, 400 }, nullptr, true, false)
{
    // JUCE makes its message manager before the application object.
    QuitSignalWatcher::startPosting();
}

QuorvaneServerApp::~QuorvaneServerApp()
{
    // A quit signal that arrives during the teardown must not post to a message manager that
    // JUCE deletes after this object.
    QuitSignalWatcher::stopPosting();

    // A port count, the merger switch or a merge choice set just before the quit would
    // otherwise be lost. Stored before the server comes apart, so nothing its teardown writes
    // into the trees is kept. A disk that takes longer than the bound, or a user who quits
    // again meanwhile, does not keep the hub from ending.
    auto stored = true;

    if (auto* file = settingsFile.get())
    {
        const QuitSignalWatcher::ScopedLaterSignalAction stopWaiting ([file]
                                                                      { file->stopWaiting(); });
        stored = file->saveChangesNotYetStored (finalSaveTimeoutMs);
    }

    // The server goes first, while the trees and the settings file still exist.
    server.reset();

    if (!stored && settingsFile->isSaving())
        endWithoutWaitingForTheDisk();
}

void QuorvaneServerApp::endWithoutWaitingForTheDisk()
{
    // The save thread is in a write that the disk holds, for as long as the disk likes; the
    // settings file object cannot be destroyed under it, and stopping the thread would hold
    // the quit as long. The process ends here instead, as the quit would have ended it: the
    // port file already says -1, the stored settings are whole (the old file, as the new one
    // is renamed over it only once written), and the copy under way is removed at the next
    // start.
    std::cout.flush();
    std::cerr.flush();
    std::fflush (nullptr);
    std::_Exit (getApplicationReturnValue());
}

void QuorvaneServerApp::initialise (const juce::String& commandLine)
{
    JUCE_ASSERT_MESSAGE_THREAD

    Zepsonic::ZepApp::initialise (commandLine);

    auto newServer = std::make_unique<QuorvaneServer> (*this, getRuntimeTree(), getPersistentTree());
    std::swap (server, newServer);

    // The port file lies beside the settings: once their folder's path leads to another folder
    // (a volume mounted on it after the start), client apps look for the port there.
    if (settingsFile != nullptr)
        settingsFile->onFolderChanged = [this]
        {
            if (server != nullptr)
                server->getConnectionManager().publishAgain();
        };
}
