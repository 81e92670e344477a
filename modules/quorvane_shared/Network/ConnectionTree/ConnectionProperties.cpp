/*
 * Defines the key names of a connection tree, the defaults of a fresh tree, the readers built on
 * them, the parsing of message values and the list of keys that only the hub writes. The
 * Identifier strings are what both sides store and compare, so changing one changes the schema the
 * two copies share. A wrapper either holds no tree, adopts one, or has init build one.
 */
#include "ConnectionProperties.h"

const juce::Identifier ConnectionProperties::ID ("PartiDevice");

const juce::Identifier ConnectionProperties::DeviceTypeId ("DeviceType");
const juce::Identifier ConnectionProperties::DeviceIdentifierId ("DeviceIdentifierId");
const juce::Identifier ConnectionProperties::ActiveInputDevicesId ("ActiveInputDevices");
// Several member names differ from the text they store: OutputConnectionNameId stores
// OutputConnectionPort and AssigendPortsId stores AssignedPorts. The stored text is the one both
// sides must agree on.
const juce::Identifier ConnectionProperties::OutputConnectionNameId ("OutputConnectionPort");
const juce::Identifier ConnectionProperties::InputConnectionNameId ("InputConnectionPort");
const juce::Identifier ConnectionProperties::DeviceUuidId ("DeviceUuid");
const juce::Identifier ConnectionProperties::UsedPortsId ("UsedPorts");
const juce::Identifier ConnectionProperties::ProductNameId ("ProductName");
const juce::Identifier ConnectionProperties::WantedPortsId ("WantedPorts");
const juce::Identifier ConnectionProperties::RequestAvailablePortsId ("RequestAvailablePorts");
const juce::Identifier ConnectionProperties::PortAssignmentDoneId ("PortAssignmentDone");

const juce::Identifier ConnectionProperties::TcpPortId ("TcpPort");
const juce::Identifier ConnectionProperties::ConnectionEstablishedId ("ConnectionEstablished");
const juce::Identifier ConnectionProperties::ServerIdentifierId ("ServerIdentifier");
const juce::Identifier ConnectionProperties::AvailableInputDevicesId ("AvailableInputDevicesId");
const juce::Identifier ConnectionProperties::ServerUuidId ("ServerUuid");
const juce::Identifier ConnectionProperties::FreePortsId ("FreePorts");
const juce::Identifier ConnectionProperties::AssigendPortsId ("AssignedPorts");
const juce::Identifier ConnectionProperties::PortAssignmentInfoId ("PortAssignmentInfo");
const juce::Identifier ConnectionProperties::PortSetupRunningId ("PortSetupRunning");
const juce::Identifier ConnectionProperties::NumExistingPortsId ("NumExistingPorts");

const juce::Identifier ConnectionProperties::MessageId ("Message");

const juce::String ConnectionProperties::GetFreePortsMessageId ("GetFreePorts");
const juce::String ConnectionProperties::messageSeparator (";;;");

ConnectionProperties::ConnectionProperties (bool createNew)
    : ValueTreeWrapper (ID, juce::ValueTree())
{
    // A tree is built only with createNew; otherwise the wrapper stays empty.
    if (createNew)
        init (juce::ValueTree(), true, false);
}

ConnectionProperties::ConnectionProperties (const juce::ValueTree& tree)
    : ValueTreeWrapper (ID, tree)
{
}

ConnectionProperties::ConnectionProperties (const ConnectionProperties& other)
    : ValueTreeWrapper (other)
{
}

void ConnectionProperties::initValueTree()
{
    // Only six keys get defaults. DeviceIdentifier, the uuids, Message and the port keys other
    // than UsedPorts start absent, so their readers give their empty results, and readUuid gives
    // the null uuid.
    setValue (juce::String ("/"), DeviceTypeId, false);
    setValue (0, TcpPortId, false);
    setValue (false, ConnectionEstablishedId, false);
    setValue (juce::String(), AvailableInputDevicesId, false);
    setValue (juce::String(), ActiveInputDevicesId, false);
    setAsync ((juce::int64) 0, UsedPortsId, false);
}

juce::Uuid ConnectionProperties::readUuid (const juce::Identifier& key) const
{
    // Presence is tested first, so a missing key gives the null uuid without any parsing.
    if (! state.hasProperty (key))
        return juce::Uuid::null();

    return juce::Uuid (state.getProperty (key).toString());
}

juce::Uuid ConnectionProperties::getServerUuid() const
{
    return readUuid (ServerUuidId);
}

juce::Uuid ConnectionProperties::getDeviceUuid() const
{
    return readUuid (DeviceUuidId);
}

juce::StringArray ConnectionProperties::getActiveInputDeviceIdentifiers() const
{
    // No quote characters: a quote is part of a device identifier. Empty text gives no pieces.
    return juce::StringArray::fromTokens (state.getProperty (ActiveInputDevicesId).toString(), ";", "");
}

void ConnectionProperties::setPortSetupRunning (bool running)
{
    setAsync (running, PortSetupRunningId, false);
}

ConnectionProperties::ParsedMessage ConnectionProperties::parseMessage (const juce::String& message)
{
    // Example: for "u;;;a;;;b" the cut is at 1, giving an addressee read from "u" and the text
    // "a;;;b"; later separators stay in the text.
    const auto cut = message.indexOf (messageSeparator);

    // With no separator the whole value is read as the uuid and the text is empty.
    if (cut < 0)
        return { juce::Uuid (message), {} };

    return { juce::Uuid (message.substring (0, cut)),
             message.substring (cut + messageSeparator.length()) };
}

bool ConnectionProperties::isWrittenOnlyByHub (const juce::Identifier& key)
{
    // These are the ten keys declared under the hub's keys. Message is not among them, so messages
    // are taken from either side. A key added to the hub's set must be added here too.
    static const juce::Identifier hubKeys[] = { ServerIdentifierId, ServerUuidId, AvailableInputDevicesId,
                                                AssigendPortsId,    FreePortsId,  PortAssignmentInfoId,
                                                NumExistingPortsId, PortSetupRunningId,
                                                ConnectionEstablishedId, TcpPortId };

    // A linear search: a key counts as hub-only as soon as it equals one entry.
    for (auto& hubKey : hubKeys)
        if (key == hubKey)
            return true;

    return false;
}
