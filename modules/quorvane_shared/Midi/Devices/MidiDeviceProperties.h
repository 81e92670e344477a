#pragma once

// Schema of one MIDI device entry (tree "MidiDeviceProperties") in the runtime input device
// list. Entries are created by the input device list; the merger writes "ConnectionError" and
// "AddToMerger", the tray writes "AddToMerger". Message thread only.

#include "ValueTreeWrapper.h"

namespace Quorvane
{

class MidiDeviceProperties : public ValueTreeWrapper
{
public:
    static const juce::Identifier ID;
    static const juce::Identifier NameId;
    static const juce::Identifier IdentifierId;
    static const juce::Identifier TypeId;
    static const juce::Identifier IsAvailableOnThisDeviceId;
    static const juce::Identifier SelectedId;
    static const juce::Identifier ConnectedAppIdentifierId;
    static const juce::Identifier ConnectionErrorId;
    static const juce::Identifier IsHiddenId;
    static const juce::Identifier AddToMergerId;
    static const juce::Identifier RememberDeviceId;

    /** The loopback port's name, which the list compares entry names with. */
    static const juce::Identifier LoopbackIdentifierId;

    /** Keys shared with other apps of the family; nothing in the hub reads them. */
    static const juce::Array<juce::Identifier> SharedProperties;

    /** With createNew, a fresh entry holding the defaults. */
    explicit MidiDeviceProperties (bool createNew = false);

    /** A wrapper on an existing entry (invalid unless the tree is a "MidiDeviceProperties"). */
    explicit MidiDeviceProperties (const juce::ValueTree& tree);

    MidiDeviceProperties (const MidiDeviceProperties&) = default;

    void initValueTree() override;
    void processValueTree() override {}

    bool isValid() const { return state.isValid(); }
    juce::String getName() const { return state[NameId].toString(); }
    juce::String getIdentifier() const { return state[IdentifierId].toString(); }
    bool getAddToMerger() const { return state[AddToMergerId]; }
    bool getIsHidden() const { return state[IsHiddenId]; }
    int getConnectionError() const { return state[ConnectionErrorId]; }
};

} // namespace Quorvane
