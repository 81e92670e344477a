/*
 * Runs the hub's application object inside the test process. The constructor points the product
 * table's install roots into the temporary HOME, and install creates the first candidate bundle
 * folder of a named product there. startServer initialises the app and runs the message loop until
 * the port file names a port of 2 or more; connectClient then connects a test client to that port.
 * The destructor calls quit, which destroys the app, before it resets the install roots.
 */
#include "HubServerFixture.h"

#include "Product.h"

namespace quorvanetest
{
namespace
{
    juce::JUCEApplicationBase* noApplication()
    {
        return nullptr;
    }

    // Returns 0 when the file is missing, is not XML or has no CurrentPort attribute; callers
    // treat any value below 2 as no port published yet.
    int readPortFile()
    {
        const auto file = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Quorvane/Quorvane Hub/ipcserver");

        if (auto xml = juce::parseXML (file))
            return xml->getIntAttribute ("CurrentPort", 0);

        return 0;
    }
} // namespace

HubServerFixture::HubServerFixture()
{
    // JUCE's application base expects to be created by a standalone entry point.
    juce::JUCEApplicationBase::createInstance = &noApplication;
    // The system root is a child of the temporary HOME, and the user root is HOME itself.
    Quorvane::Product::setInstallRoots (tempHome.getHome().getChildFile ("system"), tempHome.getHome());
}

HubServerFixture::~HubServerFixture()
{
    // Quitting first destroys the app while the install roots still point into the temporary HOME.
    quit();
    Quorvane::Product::resetInstallRoots();
}

void HubServerFixture::install (const juce::String& productName)
{
    const auto product = Quorvane::findProductByName (productName);
    const auto bundles = product.getCandidateBundles();

    // A product with no candidate bundles creates no folder.
    if (!bundles.isEmpty())
        bundles.getFirst().createDirectory();
}

void HubServerFixture::createApp()
{
    if (app == nullptr)
        app.reset (QuorvaneServerApp::create());
}

void HubServerFixture::startServer()
{
    createApp();
    app->initialise ({});

    runMessageLoopUntil ([&]
                         { return readPortFile() >= 2; },
                         10000);
    // When the 10 s wait ends without a port, port keeps whatever the file gives, 0 when it is
    // absent.
    port = readPortFile();

    // Let the port manager's first updates and their republishing settle.
    runMessageLoopFor (50);
}

void HubServerFixture::quit()
{
    app.reset();
}

juce::ValueTree HubServerFixture::getPortManagerTree()
{
    return app->getPersistentTree().getOrCreateChildWithName ("MidiPortManagerProperties", nullptr);
}

juce::ValueTree HubServerFixture::getRuntimeTree()
{
    return app->getRuntimeTree();
}

void HubServerFixture::setPortManagerValue (const juce::Identifier& key, const juce::var& value)
{
    getPortManagerTree().setProperty (key, value, nullptr);
}

std::unique_ptr<TestClientApp> HubServerFixture::connectClient (const juce::String& productName)
{
    auto client = std::make_unique<TestClientApp>();

    // Returns nullptr on any failure, so a test can assert on the result.
    if (!client->connect (port))
        return nullptr;

    if (!TestClientApp::waitUntil ([&]
                                   { return (bool) client->get ("ConnectionEstablished"); }))
        return nullptr;

    if (productName.isNotEmpty())
    {
        client->set ("ProductName", productName);
        // Gives the hub time to take in the product name before the client is handed back.
        runMessageLoopFor (20);
    }

    return client;
}

} // namespace quorvanetest
