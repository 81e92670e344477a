#pragma once

// Callbacks of one client connection's tree ("PartiDevice"): one function member per key,
// called with the converted value when that key changes in this wrapper's own tree (changes of
// child trees are ignored). An empty function is skipped and its value is not even read.
// Owned by whoever reacts to a connection; message thread only.

#include "ConnectionProperties.h"
#include "VarConversion.h"

#include <functional>

class ConnectionCallbacks : public ConnectionProperties
{
public:
    /** Starts without a tree unless create is true; listens to its tree from here on, also after
        the tree is later replaced through init. */
    explicit ConnectionCallbacks (bool create = false);

    /** Adopts an existing "PartiDevice" tree and listens to it. */
    explicit ConnectionCallbacks (const juce::ValueTree& tree);

    ~ConnectionCallbacks() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;
    virtual void propertiesUpdated() {}

    std::function<void()> treeRedirected;
    std::function<void (juce::uint8)> deviceTypeChanged;
    std::function<void (int)> tcpPortChanged;
    std::function<void (bool)> connectionEstablishedChanged;
    std::function<void (juce::uint8)> deviceIdentifierChanged;
    std::function<void (juce::uint8)> serverIdentifierChanged;
    std::function<void (juce::uint8)> remoteIdentifierChanged;
    std::function<void (juce::uint8)> localIdentifierChanged;
    std::function<void (juce::Uuid)> serverUuidChanged;
    std::function<void (juce::Uuid)> deviceUuidChanged;
    std::function<void (juce::Uuid)> localUuidChanged;
    std::function<void (juce::Uuid)> remoteUuidChanged;
    std::function<void (juce::StringArray)> activeInputDevicesChanged;
    std::function<void (juce::String)> availableInputDevicesChanged;
    std::function<void (juce::String)> outputConnectionPortChanged;
    std::function<void (juce::String)> inputConnectionPortChanged;
    std::function<void (juce::String)> textMessageReceived;
    std::function<void (Quorvane::PortSelection)> usedPortsChanged;
    std::function<void (Quorvane::PortSelection)> freePortsChanged;
    std::function<void (Quorvane::PortSelection)> wantedPortsChanged;
    std::function<void()> availablePortsRequested;
    std::function<void (Quorvane::PortSelection)> assignedPortsChanged;
    std::function<void()> freePortsRequested;
    std::function<void (juce::String)> productNameChanged;
    std::function<void()> portAssignmentDoneReceived;
    std::function<void (bool)> portSetupRunningChanged;
    std::function<void (Quorvane::PortAssignmentInfo)> portAssignmentInfoChanged;
    std::function<void (int)> numExistingPortsChanged;

private:
    void dispatch (const juce::Identifier& key);
    void dispatchMessage();

    juce::var read (const juce::Identifier& key) const { return state.getProperty (key); }
    // A peer may store any number: one with no integer value (not a number, infinite, out of
    // range) reads as 0, and a mask through PortSelection's own safe reading.
    int readInt (const juce::Identifier& key) const { return VarConversion::toIntegerOr (read (key), 0); }
    juce::uint8 readByte (const juce::Identifier& key) const { return (juce::uint8) readInt (key); }
    Quorvane::PortSelection readPorts (const juce::Identifier& key) const { return Quorvane::PortSelection (read (key)); }

    static void callTrigger (const std::function<void()>& function)
    {
        if (function)
            function();
    }

    template <typename Function, typename Reader>
    static void callWith (const Function& function, Reader&& reader)
    {
        if (function)
            function (reader());
    }

    JUCE_DECLARE_NON_COPYABLE (ConnectionCallbacks)
};
