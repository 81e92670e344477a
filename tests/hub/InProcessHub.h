#pragma once

// The hub's application object inside this process, so that a test or a benchmark can reach
// the hub's trees directly while client apps talk to it over TCP. Expects HOME to point at a
// folder of the caller's own while it lives; the product table looks for installed products
// below that folder only. Owned by its test fixture or benchmark; message thread only.

#include "QuorvaneServerApp.h"
#include "TestClientApp.h"

#include <memory>

namespace quorvanetest
{

class InProcessHub
{
public:
    explicit InProcessHub (const juce::File& home);
    ~InProcessHub();

    /** Makes a product of the table look installed (its application or plug-in bundle). */
    void install (const juce::String& productName);

    /** Builds the application object and loads the settings, without the server. */
    void createApp();

    /** Builds the server (createApp first when needed) and waits for the published port. A
        storedNumOutputs of 0 or more is written to the settings first, as a previous run
        would have left it. */
    void startServer (int storedNumOutputs = -1);

    /** Deletes the application object, and with it the server. */
    void quit();

    juce::ValueTree getPortManagerTree();
    juce::ValueTree getRuntimeTree();

    /** Sets a key of the port-manager tree as the tray would. */
    void setPortManagerValue (const juce::Identifier& key, const juce::var& value);
    int getNumOutputs();

    /** A client registered with the server, its product named and heard by the server. */
    std::unique_ptr<TestClientApp> connectClient (const juce::String& productName = {});

    std::unique_ptr<QuorvaneServerApp> app;
    int port = 0;

private:
    JUCE_DECLARE_NON_COPYABLE (InProcessHub)
};

} // namespace quorvanetest
