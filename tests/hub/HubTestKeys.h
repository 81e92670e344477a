#pragma once

// The keys the hub's tests and benchmarks read and write, spelled as the hub and its client
// apps spell them on the wire and in the settings file. The tests keep their own spelling
// rather than the product's constants, so that a renamed key fails a test.

#include <juce_core/juce_core.h>

namespace quorvanetest::keys
{

// A client app's "PartiDevice" tree.
inline const juce::Identifier productNameId ("ProductName");
inline const juce::Identifier connectionEstablishedId ("ConnectionEstablished");
inline const juce::Identifier tcpPortId ("TcpPort");
inline const juce::Identifier serverIdentifierId ("ServerIdentifier");
inline const juce::Identifier availableInputDevicesId ("AvailableInputDevicesId");
inline const juce::Identifier activeInputDevicesId ("ActiveInputDevices");
inline const juce::Identifier serverUuidId ("ServerUuid");
inline const juce::Identifier deviceUuidId ("DeviceUuid");
inline const juce::Identifier messageId ("Message");
inline const juce::Identifier wantedPortsId ("WantedPorts");
inline const juce::Identifier requestAvailablePortsId ("RequestAvailablePorts");
inline const juce::Identifier assignedPortsId ("AssignedPorts");
inline const juce::Identifier freePortsId ("FreePorts");
inline const juce::Identifier usedPortsId ("UsedPorts");
inline const juce::Identifier portAssignmentInfoId ("PortAssignmentInfo");
inline const juce::Identifier numExistingPortsId ("NumExistingPorts");
inline const juce::Identifier portSetupRunningId ("PortSetupRunning");
inline const juce::Identifier portAssignmentDoneId ("PortAssignmentDone");

// The hub's "MidiPortManagerProperties" tree in its settings.
inline const juce::Identifier numOutputsId ("NumOutputs");
inline const juce::Identifier wantedNumOutputsId ("WantedNumOutputs");

} // namespace quorvanetest::keys
