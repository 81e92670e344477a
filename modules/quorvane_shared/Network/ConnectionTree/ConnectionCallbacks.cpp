/*
 * Turns property changes of one connection tree into calls of the matching function members.
 * valueTreePropertyChanged drops changes that come from any tree other than the wrapped one and
 * hands the key to dispatch. dispatch finds the key's row in a fixed table, and reads and converts
 * the value only when that function is set. The Message key takes its own path through
 * dispatchMessage, which parses the addressee and the text. A redirect of the tree calls
 * propertiesUpdated and then treeRedirected, and no per-key function.
 */
#include "ConnectionCallbacks.h"

ConnectionCallbacks::ConnectionCallbacks (bool create)
    : ConnectionProperties (create)
{
    // Both constructors start listening once the base constructor has run, so each way of making
    // the object ends up listening.
    startListening();
}

ConnectionCallbacks::ConnectionCallbacks (const juce::ValueTree& tree)
    : ConnectionProperties (tree)
{
    startListening();
}

ConnectionCallbacks::~ConnectionCallbacks() = default;

void ConnectionCallbacks::valueTreeRedirected (juce::ValueTree&)
{
    // The virtual hook runs before the public callback, so a subclass has refreshed its own state
    // by the time treeRedirected is heard. No per-key function fires on a redirect, so a listener
    // that needs the new values reads them in treeRedirected.
    propertiesUpdated();

    if (treeRedirected)
        treeRedirected();
}

void ConnectionCallbacks::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    // Changes of a child tree arrive here too, with that child as tree; comparing with state keeps
    // them out of dispatch.
    if (tree != state)
        return;

    dispatch (key);
}

namespace
{
using P = ConnectionProperties;
using Self = ConnectionCallbacks;

// One table row holds a reference to one of the static key identifiers and a non-capturing lambda
// that has become a plain function pointer.
struct KeyHandler
{
    const juce::Identifier& key;
    void (*handle) (Self&);
};
} // namespace

void ConnectionCallbacks::dispatch (const juce::Identifier& key)
{
    // One row per key; keys with a twin call the twin after the primary, each only when set.
    static const KeyHandler handlers[] = {
        { P::DeviceTypeId, [] (Self& s)
          { callWith (s.deviceTypeChanged, [&]
                      { return s.readByte (P::DeviceTypeId); }); } },
        { P::TcpPortId, [] (Self& s)
          { callWith (s.tcpPortChanged, [&]
                      { return s.readInt (P::TcpPortId); }); } },
        { P::ConnectionEstablishedId,
          [] (Self& s)
          { callWith (s.connectionEstablishedChanged, [&]
                      { return (bool) s.read (P::ConnectionEstablishedId); }); } },
        { P::DeviceIdentifierId,
          [] (Self& s)
          {
              // The identifier and its twin read the same byte. readByte keeps the low 8 bits of
              // readInt, so a stored 300 reaches both as 44.
              callWith (s.deviceIdentifierChanged, [&]
                        { return s.readByte (P::DeviceIdentifierId); });
              callWith (s.remoteIdentifierChanged, [&]
                        { return s.readByte (P::DeviceIdentifierId); });
          } },
        { P::ServerIdentifierId,
          [] (Self& s)
          {
              callWith (s.serverIdentifierChanged, [&]
                        { return s.readByte (P::ServerIdentifierId); });
              callWith (s.localIdentifierChanged, [&]
                        { return s.readByte (P::ServerIdentifierId); });
          } },
        { P::ServerUuidId,
          [] (Self& s)
          {
              // Both uuid twins read the same key, so a missing key gives both of them the null
              // uuid.
              callWith (s.serverUuidChanged, [&]
                        { return s.getServerUuid(); });
              callWith (s.localUuidChanged, [&]
                        { return s.getLocalUuid(); });
          } },
        { P::DeviceUuidId,
          [] (Self& s)
          {
              callWith (s.deviceUuidChanged, [&]
                        { return s.getDeviceUuid(); });
              callWith (s.remoteUuidChanged, [&]
                        { return s.getRemoteUuid(); });
          } },
        { P::ActiveInputDevicesId,
          [] (Self& s)
          { callWith (s.activeInputDevicesChanged, [&]
                      { return s.getActiveInputDeviceIdentifiers(); }); } },
        { P::AvailableInputDevicesId,
          [] (Self& s)
          { callWith (s.availableInputDevicesChanged, [&]
                      { return s.read (P::AvailableInputDevicesId).toString(); }); } },
        { P::OutputConnectionNameId,
          [] (Self& s)
          { callWith (s.outputConnectionPortChanged, [&]
                      { return s.read (P::OutputConnectionNameId).toString(); }); } },
        { P::InputConnectionNameId,
          [] (Self& s)
          { callWith (s.inputConnectionPortChanged, [&]
                      { return s.read (P::InputConnectionNameId).toString(); }); } },
        { P::MessageId, [] (Self& s)
          { s.dispatchMessage(); } },
        { P::UsedPortsId, [] (Self& s)
          { callWith (s.usedPortsChanged, [&]
                      { return s.readPorts (P::UsedPortsId); }); } },
        { P::FreePortsId, [] (Self& s)
          { callWith (s.freePortsChanged, [&]
                      { return s.readPorts (P::FreePortsId); }); } },
        { P::WantedPortsId, [] (Self& s)
          { callWith (s.wantedPortsChanged, [&]
                      { return s.readPorts (P::WantedPortsId); }); } },
        { P::RequestAvailablePortsId, [] (Self& s)
          { callTrigger (s.availablePortsRequested); } },
        { P::AssigendPortsId, [] (Self& s)
          { callWith (s.assignedPortsChanged, [&]
                      { return s.readPorts (P::AssigendPortsId); }); } },
        { P::ProductNameId, [] (Self& s)
          { callWith (s.productNameChanged, [&]
                      { return s.read (P::ProductNameId).toString(); }); } },
        { P::PortAssignmentDoneId, [] (Self& s)
          { callTrigger (s.portAssignmentDoneReceived); } },
        { P::PortSetupRunningId,
          [] (Self& s)
          { callWith (s.portSetupRunningChanged, [&]
                      { return (bool) s.read (P::PortSetupRunningId); }); } },
        { P::PortAssignmentInfoId,
          [] (Self& s)
          {
              callWith (s.portAssignmentInfoChanged,
                        [&]
                        { return Quorvane::PortAssignmentInfo (s.read (P::PortAssignmentInfoId)); });
          } },
        { P::NumExistingPortsId,
          [] (Self& s)
          { callWith (s.numExistingPortsChanged, [&]
                      { return s.readInt (P::NumExistingPortsId); }); } },
    };

    // A linear search in which the first matching row runs and ends the search. A key with no row
    // is ignored.
    for (auto& handler : handlers)
    {
        if (handler.key == key)
        {
            handler.handle (*this);
            return;
        }
    }
}

void ConnectionCallbacks::dispatchMessage()
{
    const auto parsed = parseMessage (read (MessageId).toString());

    // A value with no separator parses as a uuid alone with empty text. Any message whose
    // addressee is not this side's server uuid is dropped here.
    if (parsed.addressee != getLocalUuid())
        return;

    // The free-ports request is consumed here and never reaches textMessageReceived; any other
    // text, empty text included, goes to it.
    if (parsed.text == GetFreePortsMessageId)
        return callTrigger (freePortsRequested);

    if (textMessageReceived)
        textMessageReceived (parsed.text);
}
