#include "InProcessHub.h"

#include "BmidiTestHooks.h"

#include "HubFiles.h"
#include "HubTestKeys.h"
#include "Product.h"
#include "TestSupport.h"

namespace quorvanetest
{
namespace
{
    juce::JUCEApplicationBase* noApplication()
    {
        return nullptr;
    }
} // namespace

InProcessHub::InProcessHub (const juce::File& home)
{
    // JUCE's application base expects to be created by a standalone entry point.
    juce::JUCEApplicationBase::createInstance = &noApplication;
    Quorvane::Product::setInstallRoots (home.getChildFile ("system"), home);

    // The virtual ports outlive a hub inside its process: a hub of an earlier test in this
    // process must not leave its ports to this one, which is to start as a fresh process does.
    Bmidi::TestHooks::reset();
}

InProcessHub::~InProcessHub()
{
    quit();
    Quorvane::Product::resetInstallRoots();
}

void InProcessHub::install (const juce::String& productName)
{
    const auto product = Quorvane::findProductByName (productName);
    const auto bundles = product.getCandidateBundles();

    if (!bundles.isEmpty())
        bundles.getFirst().createDirectory();
}

void InProcessHub::createApp()
{
    if (app == nullptr)
        app.reset (QuorvaneServerApp::create());
}

void InProcessHub::startServer (int storedNumOutputs)
{
    createApp();

    if (storedNumOutputs >= 0)
        setPortManagerValue (keys::numOutputsId, storedNumOutputs);

    app->initialise ({});

    runMessageLoopUntil ([]
                         { return readPublishedPort() >= 2; },
                         10000);
    port = readPublishedPort();

    // Let the port manager's first updates and their republishing settle.
    runMessageLoopFor (50);
}

void InProcessHub::quit()
{
    app.reset();
}

juce::ValueTree InProcessHub::getPortManagerTree()
{
    return app->getPersistentTree().getOrCreateChildWithName ("MidiPortManagerProperties", nullptr);
}

juce::ValueTree InProcessHub::getRuntimeTree()
{
    return app->getRuntimeTree();
}

void InProcessHub::setPortManagerValue (const juce::Identifier& key, const juce::var& value)
{
    getPortManagerTree().setProperty (key, value, nullptr);
}

int InProcessHub::getNumOutputs()
{
    return (int) getPortManagerTree()[keys::numOutputsId];
}

std::unique_ptr<TestClientApp> InProcessHub::connectClient (const juce::String& productName)
{
    auto client = TestClientApp::connectAndRegister (port, productName);

    // The server hears of the product name on its next turns of the message loop.
    if (client != nullptr && productName.isNotEmpty())
        runMessageLoopFor (20);

    return client;
}

} // namespace quorvanetest
