#pragma once

// Schema of the persisted port-manager tree ("MidiPortManagerProperties", a child of the
// application tree): the number of numbered ports, the number the user wants, the chosen
// configuration label and the state of a port update. No defaults: a missing key reads as 0
// or the empty string. Message thread only, like every tree write.

#include "ValueTreeWrapper.h"

class MidiPortManagerProperties : public ValueTreeWrapper
{
public:
    static const juce::Identifier ID;
    static const juce::Identifier NumOutputsId;
    static const juce::Identifier WantedNumOutputsId;
    static const juce::Identifier PortConfigurationId;
    static const juce::Identifier PortUpdateStateId;

    /** With createNew true the wrapper makes a fresh, empty tree of its own. */
    explicit MidiPortManagerProperties (bool createNew = false);

    /** Works on the given tree when it is of this schema's type. */
    explicit MidiPortManagerProperties (const juce::ValueTree& tree);

    /** Writes the label; every listener of the tree but this wrapper is told. */
    void setPortConfiguration (const juce::String& label);

    int getNumOutputs() const { return (int) state.getProperty (NumOutputsId); }
    int getWantedNumOutputs() const { return (int) state.getProperty (WantedNumOutputsId); }
    juce::String getPortConfiguration() const { return state.getProperty (PortConfigurationId).toString(); }
    int getPortUpdateState() const { return (int) state.getProperty (PortUpdateStateId); }

protected:
    void initValueTree() override {}
};
