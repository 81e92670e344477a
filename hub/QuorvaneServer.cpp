/*
 * Builds the hub's parts in member order, then hooks the runtime callbacks so that changes to the
 * input devices or to the connected clients refresh the runtime client list, and finally gives a
 * first start a default port count. Message thread only.
 */
#include "QuorvaneServer.h"

#include "Product.h"

// Matched against input names: the hub's own numbered ports are left out of the device list, and
// its loopback port is listed as hidden.
const juce::String QuorvaneServer::MIDI_INPUTS_TO_EXCLUDE ("(Partiscope|Quorvane)\\sPort\\s\\d+");
const juce::String QuorvaneServer::MIDI_INPUTS_TO_HIDE ("(Partiscope|Quorvane)\\s*Loopback");

QuorvaneServer::QuorvaneServer (Zepsonic::ZepApp& application,
                                const juce::ValueTree& runtimeTree,
                                const juce::ValueTree& persistentTree)
    : Quorvane::QuorvaneApp (application, runtimeTree, persistentTree, {}),
      tray (*this),
      portManager (persistentTree, {}),
      connectionManager (*this),
      midiProcessor (*this),
      deviceList (*this, true, MIDI_INPUTS_TO_EXCLUDE, MIDI_INPUTS_TO_HIDE),
      merger (*this, portManager)
{
    JUCE_ASSERT_MESSAGE_THREAD

    serverRuntimeCallbacks.attachTo (runtime.state);
    installRefreshHandlers();
    applyStartDefaultPortCount();
}

QuorvaneServer::~QuorvaneServer()
{
    JUCE_ASSERT_MESSAGE_THREAD
}

void QuorvaneServer::installRefreshHandlers()
{
    auto& deviceCallbacks = deviceList.listProperties;
    deviceCallbacks.onDevicesChanged = [this]
    { serverRuntimeCallbacks.updateClients(); };
    deviceCallbacks.onIsHiddenChanged = [this] (Quorvane::MidiDeviceProperties, bool)
    { serverRuntimeCallbacks.updateClients(); };

    // Refreshes once now, so the list is current before any change arrives.
    serverRuntimeCallbacks.updateClients();

    serverRuntimeCallbacks.onClientAdded = [this] (const ConnectionProperties&)
    { serverRuntimeCallbacks.updateClients(); };
    serverRuntimeCallbacks.onClientRemoved = [this] (const ConnectionProperties&)
    { serverRuntimeCallbacks.updateClients(); };
    serverRuntimeCallbacks.onClientActiveInputDevicesChanged = [this] (const ConnectionProperties&, const juce::StringArray&)
    {
        serverRuntimeCallbacks.updateClients();
    };
}

void QuorvaneServer::applyStartDefaultPortCount()
{
    MidiPortManagerProperties portManagerTree (portManager.properties.state);

    if (!portManagerTree.state.isValid())
        return;

    // With the wrapper present, the ports the system reports are counted; otherwise the count last
    // applied is used.
    const auto numExistingPorts = portManager.bmidiWrapper != nullptr ? BmidiWrapper::getNumPorts()
                                                                      : portManager.appliedNumOutputs.load();

    // Ports already exist, so the stored count is left as it is.
    if (numExistingPorts > 0)
        return;

    const auto defaultCount = Quorvane::getDefaultNumOutputs (Quorvane::getInstalledProducts());

    // The installed products give no default count, so the count stays unset.
    if (!defaultCount.has_value())
        return;

    portManagerTree.setValue (*defaultCount, MidiPortManagerProperties::NumOutputsId, false);
}
