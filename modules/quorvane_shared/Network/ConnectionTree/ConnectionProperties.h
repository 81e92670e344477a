#pragma once

// Schema of one client connection's property tree ("PartiDevice"). The hub and the client app
// each keep a copy and synchronise it over their IPC connection. "Local" means the hub's side,
// "remote" the client app's side. Message thread only, except setAsync (any thread).

#include "ValueTreeWrapper.h"
#include "PortAssignmentInfo.h"
#include "PortSelection.h"

#include <juce_data_structures/juce_data_structures.h>

class ConnectionProperties : public ValueTreeWrapper
{
public:
    static const juce::Identifier ID;

    // Keys written by the client app.
    static const juce::Identifier DeviceTypeId;
    static const juce::Identifier DeviceIdentifierId;
    static const juce::Identifier ActiveInputDevicesId;
    static const juce::Identifier OutputConnectionNameId;
    static const juce::Identifier InputConnectionNameId;
    static const juce::Identifier DeviceUuidId;
    static const juce::Identifier UsedPortsId;
    static const juce::Identifier ProductNameId;
    static const juce::Identifier WantedPortsId;
    static const juce::Identifier RequestAvailablePortsId;
    static const juce::Identifier PortAssignmentDoneId;

    // Keys written by the hub.
    static const juce::Identifier TcpPortId;
    static const juce::Identifier ConnectionEstablishedId;
    static const juce::Identifier ServerIdentifierId;
    static const juce::Identifier AvailableInputDevicesId;
    static const juce::Identifier ServerUuidId;
    static const juce::Identifier FreePortsId;
    static const juce::Identifier AssigendPortsId;
    static const juce::Identifier PortAssignmentInfoId;
    static const juce::Identifier PortSetupRunningId;
    static const juce::Identifier NumExistingPortsId;

    // Written by both sides: the addressee's uuid, ";;;", then the text.
    static const juce::Identifier MessageId;

    static const juce::String GetFreePortsMessageId;
    static const juce::String messageSeparator;

    /** Starts without a tree; with createNew a fresh tree holding the defaults is made. */
    explicit ConnectionProperties (bool createNew = false);

    /** Wraps an existing tree when it is a "PartiDevice" tree; otherwise holds no tree. */
    explicit ConnectionProperties (const juce::ValueTree& tree);

    ConnectionProperties (const ConnectionProperties& other);

    ~ConnectionProperties() override = default;

    void initValueTree() override;

    juce::Uuid getServerUuid() const;
    juce::Uuid getLocalUuid() const { return getServerUuid(); }
    juce::Uuid getDeviceUuid() const;
    juce::Uuid getRemoteUuid() const { return getDeviceUuid(); }

    /** "ActiveInputDevices" split at ";"; empty pieces between separators stay. */
    juce::StringArray getActiveInputDeviceIdentifiers() const;

    /** Posts "PortSetupRunning" so that every listener hears of it, even when unchanged. */
    void setPortSetupRunning (bool running);

    struct ParsedMessage
    {
        juce::Uuid addressee;
        juce::String text;
    };

    /** Cuts a "Message" value at its first ";;;": the uuid before it and the text after it. */
    static ParsedMessage parseMessage (const juce::String& message);

    /** True for keys that only the hub writes: a peer's value for one of them is not taken. */
    static bool isWrittenOnlyByHub (const juce::Identifier& key);

protected:
    juce::Uuid readUuid (const juce::Identifier& key) const;
};
