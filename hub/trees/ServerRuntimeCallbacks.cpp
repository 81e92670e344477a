#include "ServerRuntimeCallbacks.h"

#include "ConnectionProperties.h"

ServerRuntimeCallbacks::ServerRuntimeCallbacks (bool create)
    : RuntimeProperties (false),
      ServerRuntimeProperties (create),
      RuntimeCallbacks (false)
{
    implementCallbacks (true);
    listening = true;
    state.addListener (this);
}

ServerRuntimeCallbacks::~ServerRuntimeCallbacks() = default;

void ServerRuntimeCallbacks::attachTo (const juce::ValueTree& runtimeTree)
{
    JUCE_ASSERT_MESSAGE_THREAD

    init (runtimeTree, true, false);
    implementCallbacks (true);
    listening = true;
    state.addListener (this);
}

namespace
{
juce::StringArray splitNames (const juce::String& text)
{
    juce::StringArray names;
    names.addTokens (text, ";", "");
    return names;
}

bool isClientListEvent (const juce::ValueTree& parent, const juce::ValueTree& child)
{
    return parent.hasType (ClientListProperties::ID) && child.hasType (ConnectionProperties::ID);
}
} // namespace

void ServerRuntimeCallbacks::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    if (tree == state)
    {
        if (key == CurrentlyNeededInputDevicesId && onCurrentlyNeededInputDevicesChanged)
            onCurrentlyNeededInputDevicesChanged (splitNames (state[key].toString()));
        else if (key == PortUpdateProgressId && onPortUpdateProgressChanged)
            onPortUpdateProgressChanged ((float) (double) state[key]);

        return;
    }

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
