/*
 * Turns changes to the merger's persisted tree into calls of whichever std::function members are
 * set: a property change on the merger's own node is routed by its key, and a redirect runs
 * propertiesUpdated before onTreeRedirected. Any member left unset is skipped.
 */
#include "MidiMergerCallbacks.h"

MidiMergerCallbacks::MidiMergerCallbacks (bool createNew)
    : MidiMergerProperties (createNew)
{
    startListening();
}

MidiMergerCallbacks::~MidiMergerCallbacks()
{
    onMergedDeviceIdentifiersChanged = nullptr;
    onToggleRetryConnections = nullptr;
    onMergerPortActiveChanged = nullptr;
    onTreeRedirected = nullptr;
}

void MidiMergerCallbacks::attachTo (const juce::ValueTree& appTree)
{
    // The listener moves with the handle when init re-points it.
    init (appTree, true, false);
}

void MidiMergerCallbacks::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    // Changes on child trees are ignored.
    if (tree != state)
        return;

    if (key == MergedDeviceIdentifiersId)
    {
        if (onMergedDeviceIdentifiersChanged != nullptr)
            onMergedDeviceIdentifiersChanged (getMergedDeviceIdentifiers());
    }
    else if (key == MergerPortActiveId.id)
    {
        // When the property is missing, the switch reads as its default, true.
        if (onMergerPortActiveChanged != nullptr)
            onMergerPortActiveChanged (state.getProperty (key, MergerPortActiveId.defaultValue));
    }
    else if (key == ToggleRetryConnectionsId)
    {
        if (onToggleRetryConnections != nullptr)
            onToggleRetryConnections();
    }
}

void MidiMergerCallbacks::valueTreeRedirected (juce::ValueTree&)
{
    // propertiesUpdated is empty here, so a subclass override runs before the callback.
    propertiesUpdated();

    if (onTreeRedirected != nullptr)
        onTreeRedirected();
}
