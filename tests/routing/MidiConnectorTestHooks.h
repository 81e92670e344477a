#pragma once

// Test access to the connector's listener stage. Only tests include this header.

#include "MidiConnector.h"

namespace Quorvane
{

class MidiConnectorTestHooks
{
public:
    /** While it lives, every chain calls the function on its own thread after a listener call
        and before it is back in the connector's lock. */
    class ScopedListenerCallReturnedHook
    {
    public:
        explicit ScopedListenerCallReturnedHook (void (*hook)()) { MidiConnector::listenerCallReturnedHook = hook; }
        ~ScopedListenerCallReturnedHook() { MidiConnector::listenerCallReturnedHook = nullptr; }

        ScopedListenerCallReturnedHook (const ScopedListenerCallReturnedHook&) = delete;
        ScopedListenerCallReturnedHook& operator= (const ScopedListenerCallReturnedHook&) = delete;
    };
};

} // namespace Quorvane
