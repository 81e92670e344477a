/*
 * Defines the keys of the port-manager schema and its two constructors. The tree itself comes from
 * the base wrapper, either made fresh through init() or adopted from the caller.
 */
#include "MidiPortManagerProperties.h"

const juce::Identifier MidiPortManagerProperties::ID ("MidiPortManagerProperties");
const juce::Identifier MidiPortManagerProperties::NumOutputsId ("NumOutputs");
const juce::Identifier MidiPortManagerProperties::WantedNumOutputsId ("WantedNumOutputs");
const juce::Identifier MidiPortManagerProperties::PortConfigurationId ("PortConfiguration");
const juce::Identifier MidiPortManagerProperties::PortUpdateStateId ("PortUpdateState");

MidiPortManagerProperties::MidiPortManagerProperties (bool createNew) : ValueTreeWrapper (ID, juce::ValueTree())
{
    // Without createNew the wrapper holds no tree, and the getters read a missing property: 0, or
    // the empty string.
    if (createNew)
        init (juce::ValueTree(), true, false);
}

MidiPortManagerProperties::MidiPortManagerProperties (const juce::ValueTree& tree) : ValueTreeWrapper (ID, tree)
{
}

void MidiPortManagerProperties::setPortConfiguration (const juce::String& label)
{
    // Passes false as the last argument, as every schema write here does.
    setValue<juce::String> (label, PortConfigurationId, false);
}
