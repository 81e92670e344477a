#pragma once

// Callbacks on the hub's runtime tree: a client tree entered or left the runtime client list,
// a client changed its active input devices, or one of the hub's runtime keys changed. The
// server, the connection manager and the hardware input opener each hold one on the same
// tree and fill the members they need; an empty member is skipped. Message thread only.

#include "RuntimeCallbacks.h"
#include "ServerRuntimeProperties.h"

#include <functional>

class ConnectionProperties;

class ServerRuntimeCallbacks : public ServerRuntimeProperties,
                               public RuntimeCallbacks
{
public:
    /** With create a fresh runtime tree is made; without, init() attaches it later. */
    explicit ServerRuntimeCallbacks (bool create);
    ~ServerRuntimeCallbacks() override;

    /** Points the callbacks at the runtime tree, adopted when runtimeTree is or holds one, else
        made fresh; the callbacks keep listening. */
    void attachTo (const juce::ValueTree& runtimeTree);

    std::function<void (const ConnectionProperties& client, const juce::StringArray& activeInputDevices)> onClientActiveInputDevicesChanged;
    std::function<void (const juce::StringArray& neededInputDevices)> onCurrentlyNeededInputDevicesChanged;
    std::function<void (const ConnectionProperties& client)> onClientAdded;
    std::function<void (const ConnectionProperties& client)> onClientRemoved;
    std::function<void (float progress)> onPortUpdateProgressChanged;

    /** Declared for the applications that share this schema; the hub's runtime tree never
        calls it. */
    std::function<void (const juce::StringArray& inputDevices)> onInputDevicesListed;

    void initValueTree() override { ServerRuntimeProperties::initValueTree(); }

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
};
