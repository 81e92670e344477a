/*
 * Times a port-count change in an in-process hub with registered clients. start launches the
 * server with 16 ports and registers the clients, and it must succeed before runHandshake is used.
 * runHandshake sets the wanted output count, pumps the message loop until every client shows setup
 * running, has every client trigger assignment done, then pumps until all show the new count and
 * no setup.
 */
#include "HubServerBench.h"

#include "HubTestKeys.h"

#include <chrono>

namespace quorvanetest
{

bool HubServerBench::start (int numClients)
{
    hub.startServer (16);

    // A port below 2 counts as the server not having started.
    if (hub.port < 2)
        return false;

    for (int i = 0; i < numClients; ++i)
    {
        auto client = hub.connectClient ("Partiscope Micro");

        // One failed registration ends start with false.
        if (client == nullptr)
            return false;

        clients.push_back (std::move (client));
    }

    runMessageLoopFor (50);
    return true;
}

double HubServerBench::runHandshake (int numOutputs)
{
    const auto start = std::chrono::steady_clock::now();
    hub.setPortManagerValue (keys::wantedNumOutputsId, numOutputs);

    if (!runMessageLoopUntil ([&]
                              { return allClients ([] (TestClientApp& c)
                                                   { return (bool) c.get (keys::portSetupRunningId); }); }))
        return -1.0;

    // Clients answer only once all see setup running, so their answers go out together.
    for (auto& client : clients)
        client->trigger (keys::portAssignmentDoneId);

    // Both must hold: setup cleared and the count equal to numOutputs. For example, runHandshake
    // (32) waits until each client reads 32 existing ports.
    const auto ended = runMessageLoopUntil ([&]
                                            { return allClients ([&] (TestClientApp& c)
                                                                 { return !(bool) c.get (keys::portSetupRunningId) && (int) c.get (keys::numExistingPortsId) == numOutputs; }); });

    if (!ended)
        return -1.0;

    // The time covers both waits, measured from setting the wanted count.
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

bool HubServerBench::allClients (const std::function<bool (TestClientApp&)>& condition) const
{
    for (auto& client : clients)
        if (!condition (*client))
            return false;

    return true;
}

} // namespace quorvanetest
