#pragma once

// The rule by which the hub chooses a client's numbered ports: a pure function of the client's
// product row, the ports it asks for, the ports it holds and the ports the other clients hold.
// The connection manager gathers these inputs from its records and applies the result; keeping
// the bit logic here lets it be checked case by case without sockets or trees. Any thread.

#include "PortSelection.h"

namespace Quorvane
{

struct PortAssignment
{
    struct Request
    {
        int portsPerBank = 0;       // of the client's product row
        int maxBanks = 1;           // of the client's product row
        PortSelection existing;     // the numbered ports that exist
        PortSelection free;         // existing ports that no registered client holds
        PortSelection current;      // the ports the hub has recorded for this client
        PortSelection heldByOthers; // the ports the hub has recorded for every other client
        PortSelection wanted;       // the ports the client asks for (empty: none in particular)
        bool search = false;        // look for the first free block when wanted cannot be given
    };

    /** The client's new ports. A client keeps its current ports only while they exist and no
        other client holds any of them; the result never reaches past the product's limit. */
    static PortSelection choose (const Request& request) noexcept;

    /** The first block of portsPerBank ports (moved one port at a time, never touching port
        64) that lies inside freePorts; empty when none does or portsPerBank is not in 1..63. */
    static PortSelection searchBlock (int portsPerBank, PortSelection freePorts) noexcept;

    /** Clears every port from maxBanks * portsPerBank + 1 upward. */
    static PortSelection clipToLimit (PortSelection selection, int portsPerBank, int maxBanks) noexcept;
};

} // namespace Quorvane
