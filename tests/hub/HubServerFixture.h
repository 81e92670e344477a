#pragma once

// A test fixture that runs the hub's application object inside the test process, with a
// temporary HOME and a temporary install root for the product table, so that a test can reach
// the hub's trees directly while client apps talk to it over TCP. Message thread only.

#include "InProcessHub.h"
#include "TestSupport.h"

namespace quorvanetest
{

class HubServerFixture : public TempHomeTest,
                         public InProcessHub
{
protected:
    HubServerFixture()
        : InProcessHub (tempHome.getHome())
    {
    }
};

} // namespace quorvanetest
