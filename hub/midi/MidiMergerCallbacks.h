#pragma once

// Callbacks on the merger's persisted tree. The merger owns one and fills the members it
// needs. Message thread only.

#include "MidiMergerProperties.h"

#include <functional>

class MidiMergerCallbacks : public MidiMergerProperties
{
public:
    std::function<void()> onTreeRedirected;
    std::function<void (bool)> onMergerPortActiveChanged;
    std::function<void()> onToggleRetryConnections;
    std::function<void (const juce::StringArray&)> onMergedDeviceIdentifiersChanged;

    /** With createNew, a fresh tree of its own; otherwise none until attachTo(). Listens. */
    explicit MidiMergerCallbacks (bool createNew = false);
    ~MidiMergerCallbacks() override;

    /** Points this object at the application tree's "MidiMergerProperties" child, which is
        created with its defaults when missing. */
    void attachTo (const juce::ValueTree& appTree);

    virtual void propertiesUpdated() {}

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key) override;
    void valueTreeRedirected (juce::ValueTree&) override;

private:
    JUCE_DECLARE_NON_COPYABLE (MidiMergerCallbacks)
};
