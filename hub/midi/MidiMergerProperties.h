#pragma once

// Schema of the merger's persisted tree "MidiMergerProperties", a child of the application
// tree: the merger switch, a retry trigger and the identifiers of the inputs chosen for
// merging. Message thread only.

#include "IdentifierWithDefaultValue.h"
#include "ValueTreeWrapper.h"

class MidiMergerProperties : public ValueTreeWrapper
{
public:
    static const juce::Identifier ID;
    static const IdentifierWithDefaultValue MergerPortActiveId; // default true
    static const juce::Identifier ToggleRetryConnectionsId;
    static const juce::Identifier MergedDeviceIdentifiersId;

    explicit MidiMergerProperties (bool createNew = false);

    void initValueTree() override;

    /** Stores the identifiers as an array of string vars; listeners other than this object
        hear of it only when the list differs from the stored one. */
    void setMergedDeviceIdentifiers (const juce::StringArray& identifiers);

    /** The stored identifiers; a missing or non-array value reads as an empty list. */
    juce::StringArray getMergedDeviceIdentifiers() const;
};
