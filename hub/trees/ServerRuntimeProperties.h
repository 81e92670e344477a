#pragma once

// The hub's runtime tree: the runtime schema of every application of the family, extended by
// the runtime client list and two keys of the hub. Built fresh at every start by the
// application object and never saved. Message thread only.

#include "ClientListProperties.h"
#include "RuntimeProperties.h"

class ServerRuntimeProperties : public virtual RuntimeProperties
{
public:
    static const juce::Identifier CurrentlyNeededInputDevicesId; // "CurrentlyNeededMidiInputDevices"
    static const juce::Identifier PortUpdateProgressId;          // "PortUpdateProgress"

    /** With createNew a fresh runtime tree is made with the base's defaults, an empty client
        list and no needed input devices. */
    explicit ServerRuntimeProperties (bool createNew = false);

    void initValueTree() override;

    /** The runtime tree's first client list; holds no tree when there is none. */
    ClientListProperties getConnectedClients() const;

    /** Writes the hub's identity, input list and uuid into every client tree of the list. */
    void updateClients();
};
