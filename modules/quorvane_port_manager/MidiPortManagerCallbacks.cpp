/*
 * Turns changes of the port-manager tree into calls of the function members. The constructor
 * starts listening. valueTreePropertyChanged sends each key to at most one member.
 * valueTreeRedirected first lets a subclass refresh through propertiesUpdated() and then reports
 * the swapped tree.
 */
#include "MidiPortManagerCallbacks.h"

MidiPortManagerCallbacks::MidiPortManagerCallbacks (bool createTree) : MidiPortManagerProperties (createTree)
{
    startListening();
}

MidiPortManagerCallbacks::~MidiPortManagerCallbacks()
{
    onPortUpdateStateChanged = nullptr;
    onPortConfigurationChanged = nullptr;
    onWantedNumOutputsChanged = nullptr;
    onNumOutputsChanged = nullptr;
    onTreeRedirected = nullptr;
}

void MidiPortManagerCallbacks::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    // Changes to child trees and to other trees also reach this listener; only properties of the
    // wrapped tree itself are sent on.
    if (tree != state)
        return;

    const auto value = state.getProperty (key);

    const struct
    {
        const juce::Identifier& id;
        std::function<void (int)>& member;
    } intKeys[] = {
        { NumOutputsId, onNumOutputsChanged },
        { WantedNumOutputsId, onWantedNumOutputsChanged },
        { PortUpdateStateId, onPortUpdateStateChanged },
    };

    for (auto& entry : intKeys)
    {
        if (key != entry.id)
            continue;

        if (entry.member)
            entry.member ((int) value);

        // A matched int key ends the search, so the string check below runs only for keys outside
        // this table.
        return;
    }

    if (key == PortConfigurationId && onPortConfigurationChanged)
        onPortConfigurationChanged (value.toString());
}

void MidiPortManagerCallbacks::valueTreeRedirected (juce::ValueTree&)
{
    propertiesUpdated();

    if (onTreeRedirected)
        onTreeRedirected();
}
