#pragma once

// The hub's JUCE application object: a single-instance application without a main window.
// It names the application, keeps the settings file and the two property trees (through its
// base) and owns the one QuorvaneServer, built in initialise and deleted with the object after
// the message loop has ended. When it is deleted, whichever way the hub quits, it stores the
// settings changed in the last second before the server goes, waiting for the disk at most
// finalSaveTimeoutMs, or until a second quit signal; when the disk still holds the save then,
// the process ends once the server is gone, without waiting for it. Message thread only.

#include "QuorvaneServer.h"
#include "ZepApp.h"

#include <memory>

class QuorvaneServerApp : public Zepsonic::ZepApp
{
public:
    /** Builds a fresh runtime tree and a fresh application tree, then the application object
        on them; the settings file replaces the application tree's content in initialise, once
        JUCE has let this instance run. */
    static QuorvaneServerApp* create();

    QuorvaneServerApp (const juce::ValueTree& runtime, const juce::ValueTree& persistent);
    ~QuorvaneServerApp() override;

    bool moreThanOneInstanceAllowed() override { return false; }
    void initialise (const juce::String& commandLine) override;
    void suspended() override {}
    void resumed() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}

    QuorvaneServer* getServer() const noexcept { return server.get(); }

    /** How long quitting waits at most for the last changes to be stored; a disk that takes
        longer (or refuses them) must not keep the hub from ending. */
    static constexpr int finalSaveTimeoutMs = 3000;

private:
    [[noreturn]] void endWithoutWaitingForTheDisk();

    std::unique_ptr<QuorvaneServer> server;

    JUCE_DECLARE_NON_COPYABLE (QuorvaneServerApp)
};
