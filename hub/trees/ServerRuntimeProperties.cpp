/*
 * Builds the hub's runtime tree on top of the shared runtime schema by adding a client list child
 * and an empty needed-devices key. It also pushes the hub's details into every client tree of that
 * list.
 */
#include "ServerRuntimeProperties.h"

#include "ConnectionProperties.h"

const juce::Identifier ServerRuntimeProperties::CurrentlyNeededInputDevicesId ("CurrentlyNeededMidiInputDevices");
const juce::Identifier ServerRuntimeProperties::PortUpdateProgressId ("PortUpdateProgress");

ServerRuntimeProperties::ServerRuntimeProperties (bool createNew)
    : RuntimeProperties (false)
{
    // The base cannot create the tree itself: while it is being built its own initValueTree
    // would run instead of this one.
    if (createNew)
        init ({}, true, false);
}

void ServerRuntimeProperties::initValueTree()
{
    RuntimeProperties::initValueTree();

    state.appendChild (juce::ValueTree (ClientListProperties::ID), nullptr);
    // An empty StringArray joins to an empty string, so the key exists but names no device.
    setValue (juce::StringArray().joinIntoString (";"), CurrentlyNeededInputDevicesId, false);
}

ClientListProperties ServerRuntimeProperties::getConnectedClients() const
{
    return ClientListProperties (state.getChildWithName (ClientListProperties::ID));
}

void ServerRuntimeProperties::updateClients()
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto clientList = getConnectedClients();

    // A tree that has no client list yet has nothing to update.
    if (!clientList.state.isValid())
        return;

    for (const auto& child : clientList.state)
    {
        ConnectionProperties client (child);
        clientList.updateClient (client);
    }
}
