/*
 * Dispatches value tree listener events on the hub's runtime tree to whichever std::function
 * members are set. Key changes on the runtime tree itself go to the needed-devices and progress
 * callbacks. Active device changes on any client tree go to the client callback. Client trees
 * added to or removed from a client list go to the add and remove callbacks. attachTo re-points
 * the shared state with init, keeping the listener in place.
 */
#include "ServerRuntimeCallbacks.h"

#include "ConnectionProperties.h"

// RuntimeProperties is a virtual base, so the argument given to it here, by the most-derived
// class, is the one that takes effect.
ServerRuntimeCallbacks::ServerRuntimeCallbacks (bool create)
    : RuntimeProperties (false),
      ServerRuntimeProperties (create),
      RuntimeCallbacks (false)
{
    // RuntimeCallbacks has started listening already.
}

ServerRuntimeCallbacks::~ServerRuntimeCallbacks() = default;

void ServerRuntimeCallbacks::attachTo (const juce::ValueTree& runtimeTree)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The listener moves with the handle when init re-points it.
    init (runtimeTree, true, false);
}

namespace
{
bool isClientListEvent (const juce::ValueTree& parent, const juce::ValueTree& child)
{
    return parent.hasType (ClientListProperties::ID) && child.hasType (ConnectionProperties::ID);
}
} // namespace

void ServerRuntimeCallbacks::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    // Keys of the runtime tree itself end here even when no callback matches, so they never reach
    // the client check below.
    if (tree == state)
    {
        // The needed devices are stored as one ';'-joined string and are split back into an array
        // for the callback.
        if (key == CurrentlyNeededInputDevicesId && onCurrentlyNeededInputDevicesChanged)
            onCurrentlyNeededInputDevicesChanged (juce::StringArray::fromTokens (state[key].toString(), ";", ""));
        else if (key == PortUpdateProgressId && onPortUpdateProgressChanged)
            onPortUpdateProgressChanged ((float) (double) state[key]);

        return;
    }

    // Any client tree reporting a change of its active devices is wrapped and passed on with the
    // parsed identifiers.
    if (tree.hasType (ConnectionProperties::ID) && key == ConnectionProperties::ActiveInputDevicesId && onClientActiveInputDevicesChanged)
    {
        const ConnectionProperties client (tree);
        onClientActiveInputDevicesChanged (client, client.getActiveInputDeviceIdentifiers());
    }
}

void ServerRuntimeCallbacks::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (isClientListEvent (parent, child) && onClientAdded)
        onClientAdded (ConnectionProperties (child));
}

void ServerRuntimeCallbacks::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int)
{
    if (isClientListEvent (parent, child) && onClientRemoved)
        onClientRemoved (ConnectionProperties (child));
}
