#pragma once

// The runtime client list: a child of the hub's runtime tree that holds the "PartiDevice" tree
// of every registered client, in registration order. The connection manager adds and removes
// the trees; updateClient writes the hub's identity, its input list and its uuid into one of
// them. Message thread only.

#include "ValueTreeWrapper.h"

class ConnectionProperties;

class ClientListProperties : public ValueTreeWrapper
{
public:
    static const juce::Identifier ID;

    /** Wraps tree when it is a client list; otherwise holds no tree. */
    explicit ClientListProperties (const juce::ValueTree& tree = {});

    /** A new list has no keys and no children. */
    void initValueTree() override {}

    /** Writes "ServerIdentifier", "AvailableInputDevicesId" and "ServerUuid" into the client's
        tree; each write reaches the client only when it changes the value. */
    void updateClient (ConnectionProperties& client);
};
