#include "HubServerBench.h"

#include <chrono>

namespace quorvanetest
{
namespace
{
    juce::JUCEApplicationBase* noApplication()
    {
        return nullptr;
    }

    int readPortFile()
    {
        const auto file = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Quorvane/Quorvane Hub/ipcserver");

        if (auto xml = juce::parseXML (file))
            return xml->getIntAttribute ("CurrentPort", 0);

        return 0;
    }
} // namespace

HubServerBench::HubServerBench()
{
    juce::JUCEApplicationBase::createInstance = &noApplication;
}

HubServerBench::~HubServerBench()
{
    clients.clear();
    app.reset();
}

bool HubServerBench::start (int numClients)
{
    app.reset (QuorvaneServerApp::create());
    app->getPersistentTree().getOrCreateChildWithName ("MidiPortManagerProperties", nullptr).setProperty ("NumOutputs", 16, nullptr);
    app->initialise ({});

    if (!runMessageLoopUntil ([]
                              { return readPortFile() >= 2; },
                              10000))
        return false;

    const auto port = readPortFile();

    for (int i = 0; i < numClients; ++i)
    {
        auto client = std::make_unique<TestClientApp>();

        if (!client->connect (port) || !TestClientApp::waitUntil ([&]
                                                                  { return (bool) client->get ("ConnectionEstablished"); }))
            return false;

        client->set ("ProductName", "Partiscope Micro");
        clients.push_back (std::move (client));
    }

    runMessageLoopFor (50);
    return true;
}

double HubServerBench::runHandshake (int numOutputs)
{
    const auto start = std::chrono::steady_clock::now();
    auto portManagerTree = app->getPersistentTree().getChildWithName ("MidiPortManagerProperties");
    portManagerTree.setProperty ("WantedNumOutputs", numOutputs, nullptr);

    const auto allClients = [&] (const std::function<bool (TestClientApp&)>& condition)
    {
        for (auto& client : clients)
            if (!condition (*client))
                return false;

        return true;
    };

    if (!runMessageLoopUntil ([&]
                              { return allClients ([] (TestClientApp& c)
                                                   { return (bool) c.get ("PortSetupRunning"); }); }))
        return -1.0;

    for (auto& client : clients)
        client->trigger ("PortAssignmentDone");

    const auto ended = runMessageLoopUntil ([&]
                                            { return allClients ([&] (TestClientApp& c)
                                                                 { return !(bool) c.get ("PortSetupRunning") && (int) c.get ("NumExistingPorts") == numOutputs; }); });

    if (!ended)
        return -1.0;

    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

} // namespace quorvanetest
