/*
    RuntimeCallbacks: listens to the runtime tree and calls one function member per key or
    event; the owner fills the members it needs and an empty member is skipped. Only changes of
    the runtime tree itself count, not those of its descendants.

    Derives virtually from RuntimeProperties, so that ServerRuntimeCallbacks holds one wrapper.
    Registered as a listener from construction to destruction. Message thread only.
*/

#pragma once

#include "RuntimeProperties.h"

#include <functional>

class ConnectionProperties;

class RuntimeCallbacks : public virtual RuntimeProperties
{
public:
    /** With createNew a fresh runtime tree is made; without, `init` attaches one later. */
    explicit RuntimeCallbacks (bool createNew = false);

    /** Adopts `tree` when it is a runtime tree (no defaults are written); else holds none. */
    explicit RuntimeCallbacks (const juce::ValueTree& tree);

    ~RuntimeCallbacks() override;

    RuntimeCallbacks (const RuntimeCallbacks&) = delete;
    RuntimeCallbacks& operator= (const RuntimeCallbacks&) = delete;

    void valueTreeRedirected (juce::ValueTree&) override;
    virtual void propertiesUpdated() {}
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;

    std::function<void()> onTreeRedirected;
    std::function<void (const ConnectionProperties&)> onConnectionAdded;
    std::function<void()> onConnectionRemoved;
    std::function<void (int)> onToggleAppCommand; // only for commands other than 0
    std::function<void()> onAppSuspended;
    std::function<void()> onAppResumed;
    std::function<void (int)> onOperatingSystem;
    std::function<void (int)> onNumAvailablePorts;
    std::function<void (bool)> onLogicModeAvailable;
    std::function<void()> onQuitApp;
};
