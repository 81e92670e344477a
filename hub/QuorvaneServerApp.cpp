#include "QuorvaneServerApp.h"

#include "AppProperties.h"
#include "QuitSignalWatcher.h"
#include "ServerRuntimeProperties.h"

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
    // into the trees is kept.
    if (settingsFile != nullptr)
        settingsFile->saveChangesNotYetStored (finalSaveTimeoutMs);

    // The server goes first, while the trees and the settings file still exist.
    server.reset();
}

void QuorvaneServerApp::initialise (const juce::String& commandLine)
{
    JUCE_ASSERT_MESSAGE_THREAD

    Zepsonic::ZepApp::initialise (commandLine);

    auto newServer = std::make_unique<QuorvaneServer> (*this, getRuntimeTree(), getPersistentTree());
    std::swap (server, newServer);
}
