#pragma once

// Runs the hub's application object inside the test process, with a temporary HOME and a
// temporary install root for the product table, so that a test can reach the hub's trees
// directly while client apps talk to it over TCP. Message thread only.

#include "QuorvaneServerApp.h"
#include "TestClientApp.h"
#include "TestSupport.h"

#include <memory>

namespace quorvanetest
{

class HubServerFixture : public TempHomeTest
{
protected:
    HubServerFixture();
    ~HubServerFixture() override;

    /** Makes a product of the table look installed (its application or plug-in bundle). */
    void install (const juce::String& productName);

    /** Builds the application object and loads the settings, without the server. */
    void createApp();

    /** Builds the server (createApp first when needed) and waits for the published port. */
    void startServer();

    /** Deletes the application object, and with it the server. */
    void quit();

    juce::ValueTree getPortManagerTree();
    juce::ValueTree getRuntimeTree();

    /** Sets a key of the port-manager tree as the tray would. */
    void setPortManagerValue (const juce::Identifier& key, const juce::var& value);
    int getNumOutputs() { return (int) getPortManagerTree()["NumOutputs"]; }

    std::unique_ptr<TestClientApp> connectClient (const juce::String& productName = {});

    std::unique_ptr<QuorvaneServerApp> app;
    int port = 0;
};

} // namespace quorvanetest
