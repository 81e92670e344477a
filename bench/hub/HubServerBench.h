#pragma once

// The hub's application object inside the benchmark process, with its own temporary HOME and
// a number of registered client apps, for timing a port-count change from start to end.
// Message thread only.

#include "InProcessHub.h"
#include "TestClientApp.h"
#include "TestSupport.h"

#include <memory>
#include <vector>

namespace quorvanetest
{

class HubServerBench
{
public:
    /** Starts the server with 16 ports and registers numClients Micro clients. */
    bool start (int numClients);

    /** Asks for numOutputs ports, lets every client answer at once and waits until every
        client has the new count and no setup running; returns the seconds taken, or -1. */
    double runHandshake (int numOutputs);

private:
    bool allClients (const std::function<bool (TestClientApp&)>& condition) const;

    TempHome home;
    InProcessHub hub{ home.getHome() };
    std::vector<std::unique_ptr<TestClientApp>> clients;
};

} // namespace quorvanetest
