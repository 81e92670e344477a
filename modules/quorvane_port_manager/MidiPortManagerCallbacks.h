#pragma once

// Listens to the port-manager tree and calls one function member per changed key. Owners
// (the port manager, the connection manager, the tray) fill the members they need; unset
// members are skipped. Message thread only.

#include "MidiPortManagerProperties.h"

#include <functional>

class MidiPortManagerCallbacks : public MidiPortManagerProperties
{
public:
    /** With createTree true the callbacks get a fresh tree of their own; otherwise none until init(). */
    explicit MidiPortManagerCallbacks (bool createTree);
    ~MidiPortManagerCallbacks() override;

    std::function<void()> onTreeRedirected;
    std::function<void (int)> onNumOutputsChanged;
    std::function<void (int)> onWantedNumOutputsChanged;
    std::function<void (juce::String)> onPortConfigurationChanged;
    std::function<void (int)> onPortUpdateStateChanged;

    virtual void propertiesUpdated() {}

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

private:
    JUCE_DECLARE_NON_COPYABLE (MidiPortManagerCallbacks)
};
