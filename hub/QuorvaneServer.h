#pragma once

// The hub's composition root: its MIDI application (router thread and the two property trees)
// and the owner of every working part: the status-bar item, the virtual-port manager, the IPC
// server with the client connections, the hardware input opener, the input-device list, a
// callbacks object on the runtime tree and the merger. Built in this order and destroyed in
// the reverse order. Created and deleted by QuorvaneServerApp on the message thread.

#include "HubSystemTray.h"
#include "MidiInputDeviceList.h"
#include "MidiMerger.h"
#include "MidiPortManager.h"
#include "MidiProcessor.h"
#include "QuorvaneApp.h"
#include "QuorvaneConnectionManager.h"
#include "ServerRuntimeCallbacks.h"

namespace Zepsonic
{
class ZepApp;
}

class QuorvaneServer : public Quorvane::QuorvaneApp
{
public:
    /** Inputs that are the hub's own numbered ports: not listed. */
    static const juce::String MIDI_INPUTS_TO_EXCLUDE;

    /** The hub's loopback port: listed as hidden. */
    static const juce::String MIDI_INPUTS_TO_HIDE;

    QuorvaneServer (Zepsonic::ZepApp& application, const juce::ValueTree& runtimeTree, const juce::ValueTree& persistentTree);
    ~QuorvaneServer() override;

    Quorvane::HubSystemTray& getTray() noexcept { return tray; }
    Quorvane::MidiPortManager& getPortManager() noexcept { return portManager; }
    QuorvaneConnectionManager& getConnectionManager() noexcept { return connectionManager; }
    Quorvane::MidiInputDeviceList& getDeviceList() noexcept { return deviceList; }

private:
    void installRefreshHandlers();
    void applyStartDefaultPortCount();

    Quorvane::HubSystemTray tray;
    Quorvane::MidiPortManager portManager;
    QuorvaneConnectionManager connectionManager;
    MidiProcessor midiProcessor;
    Quorvane::MidiInputDeviceList deviceList;
    ServerRuntimeCallbacks serverRuntimeCallbacks{ false };
    MidiMerger merger;

    JUCE_DECLARE_NON_COPYABLE (QuorvaneServer)
};
