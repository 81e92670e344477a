/*
 * Defines the merger tree's keys and fills a fresh tree with its defaults. The identifier list is
 * stored as a var array of strings and read back into a StringArray.
 */
#include "MidiMergerProperties.h"

const juce::Identifier MidiMergerProperties::ID ("MidiMergerProperties");
const IdentifierWithDefaultValue MidiMergerProperties::MergerPortActiveId ("MergerPortActive", true);
const juce::Identifier MidiMergerProperties::ToggleRetryConnectionsId ("ToggleRetryConnections");
const juce::Identifier MidiMergerProperties::MergedDeviceIdentifiersId ("MergedDeviceIdentifiers");

MidiMergerProperties::MidiMergerProperties (bool createNew)
    : ValueTreeWrapper (ID, juce::ValueTree())
{
    // Without createNew, the wrapper holds an empty tree until it is attached.
    if (createNew)
        init (juce::ValueTree(), true, false);
}

void MidiMergerProperties::initValueTree()
{
    // The list is reset to empty on every call, while the switch is written only when missing, so
    // a stored switch value survives.
    setMergedDeviceIdentifiers ({});

    if (!state.hasProperty (MergerPortActiveId.id))
        setValue<bool> (true, MergerPortActiveId.id, false);
}

void MidiMergerProperties::setMergedDeviceIdentifiers (const juce::StringArray& identifiers)
{
    juce::Array<juce::var> values;

    for (auto& id : identifiers)
        values.add (juce::var (id));

    setValue<juce::var> (juce::var (values), MergedDeviceIdentifiersId, false);
}

juce::StringArray MidiMergerProperties::getMergedDeviceIdentifiers() const
{
    juce::StringArray identifiers;

    // getArray gives null for a missing or non-array value, so both read as an empty list.
    if (auto* values = state[MergedDeviceIdentifiersId].getArray())
        for (auto& v : *values)
            identifiers.add (v.toString());

    return identifiers;
}
