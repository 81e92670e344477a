/*
 * Implements the client list wrapper and its update of one client tree. The update climbs from the
 * list to the enclosing runtime tree, reads the input device list and the app info stored there,
 * and writes the hub's identifier byte, device string and uuid into the client's tree.
 */
#include "ClientListProperties.h"

#include "AppInfoProperties.h"
#include "ConnectionProperties.h"
#include "MidiInputDeviceListProperties.h"
#include "RuntimeProperties.h"

const juce::Identifier ClientListProperties::ID ("ClientListProperties");

ClientListProperties::ClientListProperties (const juce::ValueTree& tree)
    : ValueTreeWrapper (ID, tree)
{
}

namespace
{
// Walks up through the parents until a tree of the runtime type is found; a list not attached
// below any runtime tree yields an invalid tree.
juce::ValueTree findRuntimeTree (juce::ValueTree tree)
{
    while (tree.isValid() && !tree.hasType (RuntimeProperties::ID))
        tree = tree.getParent();

    return tree;
}
} // namespace

void ClientListProperties::updateClient (ConnectionProperties& client)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto runtimeTree = findRuntimeTree (state);
    Quorvane::MidiInputDeviceListProperties deviceList;
    deviceList.init (runtimeTree, false, false);
    const AppInfoProperties appInfo (runtimeTree.getChildWithName (AppInfoProperties::ID));

    // Only the low byte of the identifier travels: clients read it as a byte.
    const auto identifier = (int) appInfo.state[AppInfoProperties::AppIdentifierId] & 0xff;
    const juce::Uuid serverUuid (appInfo.state[AppInfoProperties::AppUuidId].toString());

    client.setValue (identifier, ConnectionProperties::ServerIdentifierId, true);
    client.setValue (deviceList.getDevicesAsString(), ConnectionProperties::AvailableInputDevicesId, true);
    client.setValue (serverUuid.toString(), ConnectionProperties::ServerUuidId, true);
}
