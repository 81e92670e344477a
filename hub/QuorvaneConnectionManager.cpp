#include "QuorvaneConnectionManager.h"

#include "MidiPortManager.h"
#include "PortAssignment.h"
#include "Product.h"
#include "QuorvaneApp.h"

namespace
{
const juce::String replyText ("hi from server");
} // namespace

//==============================================================================
QuorvaneConnectionManager::ClientInfo::ClientInfo (QuorvaneConnectionManager& ownerToUse,
                                                   ZepIPC::Client& connectionToUse,
                                                   const juce::ValueTree& tree,
                                                   int index)
    : ConnectionCallbacks (false),
      listIndex (index),
      owner (ownerToUse),
      connection (connectionToUse)
{
    init (tree, false, false);

    remoteIdentifierChanged = [this] (juce::uint8 value)
    { remoteIdentifier = value; };
    remoteIdentifier = (juce::uint8) VarConversion::toIntegerOr (state[DeviceIdentifierId], 0);

    deviceTypeChanged = [this] (juce::uint8 value)
    { deviceType = value; };
    textMessageReceived = [this] (juce::String text)
    { owner.onTextMessage (*this, text); };
    usedPortsChanged = [this] (Quorvane::PortSelection)
    { owner.updateAvailablePorts(); };
    deviceType = (juce::uint8) VarConversion::toIntegerOr (state[DeviceTypeId], 0);
}

QuorvaneConnectionManager::ClientInfo::~ClientInfo()
{
    masterReference.clear();
}

//==============================================================================
QuorvaneConnectionManager::QuorvaneConnectionManager (Quorvane::QuorvaneApp& appToUse)
    : Quorvane::QuorvaneConnectionServer (appToUse)
{
    JUCE_ASSERT_MESSAGE_THREAD

    runtimeCallbacks.attachTo (app.runtime.state);

    // The callbacks listen from their construction on; the listener moves with the handle.
    portManagerCallbacks.init (app.appProperties.state, true, false);

    portManagerCallbacks.onPortUpdateStateChanged = [this] (int state)
    { onPortUpdateStateChanged (state); };
    portManagerCallbacks.onWantedNumOutputsChanged = [this] (int wanted)
    { onWantedNumOutputsChanged (wanted); };

    completeStoredPortCountChange();
    updateAvailablePorts();

    onConnectionMade = [this] (ZepIPC::Client* client)
    { onClientConnected (client); };
    onConnectionLost = [this] (ZepIPC::Client* client, int index)
    { onClientDisconnected (client, index); };
}

QuorvaneConnectionManager::~QuorvaneConnectionManager()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // No endpoint may be built through this object's virtual functions while it comes apart.
    stopAccepting();
    portsPublisher.cancel();

    // The connection objects outlive the records until the base deletes them: their handlers
    // point at the records and must never run once these are gone.
    for (auto* record : clientInfos)
        clearConnectionHandlers (record->connection);

    onConnectionMade = nullptr;
    onConnectionLost = nullptr;
}

//==============================================================================
ConnectionCallbacks* QuorvaneConnectionManager::getConnectionCallbacks (ZepIPC::Client* client)
{
    return dynamic_cast<ConnectionCallbacks*> (client);
}

void QuorvaneConnectionManager::clearConnectionHandlers (ZepIPC::Client& client)
{
    if (auto* connection = getConnectionCallbacks (&client))
    {
        connection->wantedPortsChanged = nullptr;
        connection->availablePortsRequested = nullptr;
        connection->portAssignmentDoneReceived = nullptr;
    }
}

QuorvaneConnectionManager::ClientInfo* QuorvaneConnectionManager::findRecord (ZepIPC::Client* client) const
{
    for (auto* record : clientInfos)
        if (&record->connection == client)
            return record;

    return nullptr;
}

int QuorvaneConnectionManager::readPortManagerInt (const juce::Identifier& key) const
{
    return VarConversion::toIntegerOr (portManagerCallbacks.state[key], 0);
}

Quorvane::PortSelection QuorvaneConnectionManager::getExistingPorts() const
{
    return Quorvane::PortSelection::firstPorts (readPortManagerInt (MidiPortManagerProperties::NumOutputsId));
}

Quorvane::PortSelection QuorvaneConnectionManager::getPortsHeldByOthers (const ClientInfo& client) const
{
    Quorvane::PortSelection held;

    for (auto* record : clientInfos)
        if (record != &client)
            held.bits |= record->assignedSelection.bits;

    return held;
}

//==============================================================================
void QuorvaneConnectionManager::onClientConnected (ZepIPC::Client* client)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (client == nullptr)
        return;

    const juce::MessageManagerLock lock;
    auto* connection = getConnectionCallbacks (client);

    if (connection == nullptr)
        return;

    if (auto* socket = client->getSocket())
        connection->setValue (socket->getPort(), ConnectionProperties::TcpPortId, false);

    // The place goes to this newcomer; the closed one's loss, when reported, finds no record left.
    if (auto* closedForIt = findRecordClosedFor (*client))
        onClientDisconnected (&closedForIt->connection, -1);

    if (clientInfos.size() >= maxRegisteredClients)
        forgetClientsWhosePeersHaveGone();

    if (clientInfos.size() >= maxRegisteredClients)
        return;

    auto& record = *registerClient (*client, *connection);

    if (record.state[ConnectionProperties::ProductNameId].toString().isNotEmpty())
        assignPorts (record, Quorvane::PortSelection (record.state[ConnectionProperties::WantedPortsId]), true);

    installConnectionHandlers (*connection, record);
    connection->setValue (true, ConnectionProperties::ConnectionEstablishedId, false);
}

QuorvaneConnectionManager::ClientInfo* QuorvaneConnectionManager::registerClient (ZepIPC::Client& client,
                                                                                  ConnectionCallbacks& connection)
{
    auto* record = clientInfos.add (new ClientInfo (*this, client, connection.state, clientInfos.size()));
    clientCount = clientInfos.size();
    client.setHoldsOwnersPlace (true);

    auto clientList = runtimeCallbacks.getConnectedClients();
    clientList.state.appendChild (record->state, nullptr);
    clientList.updateClient (*record);
    return record;
}

void QuorvaneConnectionManager::installConnectionHandlers (ConnectionCallbacks& connection, ClientInfo& record)
{
    auto* recordPointer = &record;

    connection.wantedPortsChanged = [this, recordPointer] (Quorvane::PortSelection wanted)
    {
        // Compared with the hub's own record: the client's "AssignedPorts" may lag behind a
        // posted write, or be whatever the client wrote there.
        if (recordPointer->assignedSelection != wanted)
            assignPorts (*recordPointer, wanted, false);
    };

    connection.availablePortsRequested = [this, recordPointer]
    { assignPorts (*recordPointer, {}, true); };
    connection.portAssignmentDoneReceived = [this, recordPointer]
    { onPortAssignmentDone (*recordPointer); };
}

void QuorvaneConnectionManager::onClientDisconnected (ZepIPC::Client* client, int)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (client == nullptr)
        return;

    const auto wasWaitingForAnswers = portSetupRunning && !pendingSetupClients.isEmpty();

    if (auto* record = findRecord (client))
        removeRecord (*record);

    updateAvailablePorts();
    updatePortAssignments();

    // The port-count change goes on with the clients that remain.
    if (wasWaitingForAnswers && pendingSetupClients.isEmpty())
        finishPortSetup();
}

void QuorvaneConnectionManager::forgetClientsWhosePeersHaveGone()
{
    // A peer that has gone keeps its place until its loss, reported from its read thread and
    // then posted once more, reaches this thread. A newcomer after a burst of short-lived
    // connections arrives in between, and refused it would stay refused for good. A connection
    // closed for a newcomer at the cap keeps its place for that newcomer, heard of later.
    juce::Array<ZepIPC::Client*> gone;

    for (auto* record : clientInfos)
        if (record->connection.hasGoneOnItsOwn())
            gone.add (&record->connection);

    // The loss, when its report arrives, finds no record left to remove.
    for (auto* client : gone)
        onClientDisconnected (client, -1);
}

QuorvaneConnectionManager::ClientInfo* QuorvaneConnectionManager::findRecordClosedFor (const ZepIPC::Client& newcomer) const
{
    const auto admission = newcomer.getAdmissionAtTheCap();

    if (admission == 0)
        return nullptr;

    for (auto* record : clientInfos)
        if (record->connection.getAdmissionClosedFor() == admission)
            return record;

    return nullptr;
}

void QuorvaneConnectionManager::removeRecord (ClientInfo& record)
{
    clearConnectionHandlers (record.connection);
    record.connection.setHoldsOwnersPlace (false);
    pendingSetupClients.removeFirstMatchingValue (&record);
    pendingSetupCount = pendingSetupClients.size();

    auto tree = record.state;
    clientInfos.removeObject (&record);
    clientCount = clientInfos.size();

    for (int i = 0; i < clientInfos.size(); ++i)
        clientInfos.getUnchecked (i)->listIndex = i;

    auto clientList = runtimeCallbacks.getConnectedClients().state;

    if (tree.getParent() == clientList)
        clientList.removeChild (tree, nullptr);
}

void QuorvaneConnectionManager::onTextMessage (ClientInfo& client, const juce::String&)
{
    juce::WeakReference<ClientInfo> weakClient (&client);

    juce::MessageManager::callAsync ([weakClient]
                                     {
        auto* record = weakClient.get();

        if (record == nullptr)
            return;

        const juce::Uuid deviceUuid (record->state[ConnectionProperties::DeviceUuidId].toString());

        if (deviceUuid.isNull())
            return;

        const auto reply = deviceUuid.toString() + ConnectionProperties::messageSeparator + replyText;
        record->setValue (reply, ConnectionProperties::MessageId, true); });
}

//==============================================================================
Quorvane::PortSelection QuorvaneConnectionManager::assignPorts (ClientInfo& client,
                                                                Quorvane::PortSelection wanted,
                                                                bool search,
                                                                bool)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto product = Quorvane::findProductByName (client.state[ConnectionProperties::ProductNameId].toString());

    if (product.name.isEmpty())
        return {};

    Quorvane::PortAssignment::Request request;
    request.portsPerBank = product.portsPerBank;
    request.maxBanks = product.maxBanks;
    request.existing = getExistingPorts();
    request.current = client.assignedSelection;
    request.heldByOthers = getPortsHeldByOthers (client);
    request.free = Quorvane::PortSelection (request.existing.bits & ~request.heldByOthers.bits & ~request.current.bits);
    request.wanted = wanted;
    request.search = search;

    const auto result = Quorvane::PortAssignment::choose (request);

    client.assignedSelection = result;
    client.assignedProduct = product.name;
    client.setAsync (result.toInt64(), ConnectionProperties::AssigendPortsId, false);
    updateAvailablePorts();
    return result;
}

void QuorvaneConnectionManager::updateAvailablePorts()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The hub's own record is current at once; telling the clients waits for the end of this
    // message-loop turn, and for the republication interval, so that a client flooding the hub
    // with port changes causes a bounded number of republications, not three posted writes to
    // every client per change.
    recomputeAvailablePorts();
    portsPublisher.trigger();
}

void QuorvaneConnectionManager::recomputeAvailablePorts()
{
    auto freePorts = getExistingPorts();
    portOwners.clearQuick();

    for (auto* record : clientInfos)
    {
        for (auto index : record->assignedSelection.getPortIndices())
        {
            while (portOwners.size() <= index)
                portOwners.add ({});

            portOwners.set (index, record->assignedProduct);
        }

        freePorts.bits &= ~record->assignedSelection.bits;
    }

    freePortMask = freePorts;
}

void QuorvaneConnectionManager::publishAvailablePorts()
{
    JUCE_ASSERT_MESSAGE_THREAD

    recomputeAvailablePorts();

    const Quorvane::PortAssignmentInfo owners (portOwners);
    const auto numExisting = getExistingPorts().countPorts();

    for (auto* record : clientInfos)
    {
        record->setAsync (freePortMask.toInt64(), ConnectionProperties::FreePortsId, false);
        record->setAsync (owners.toString(), ConnectionProperties::PortAssignmentInfoId, false);
        record->setAsync (numExisting, ConnectionProperties::NumExistingPortsId, false);
    }
}

void QuorvaneConnectionManager::updatePortAssignments (bool)
{
    JUCE_ASSERT_MESSAGE_THREAD

    freePortMask = getExistingPorts();

    juce::Array<Quorvane::PortSelection> saved;

    for (auto* record : clientInfos)
    {
        saved.add (record->assignedSelection);
        record->assignedSelection = {};
    }

    // Clients get their own ports back before anyone is searched a new block, so a client that
    // never asked for ports cannot be placed into ports another client is about to get back.
    for (int i = 0; i < clientInfos.size(); ++i)
        if (!saved[i].isEmpty())
            assignPorts (*clientInfos.getUnchecked (i), saved[i], false);

    for (int i = 0; i < clientInfos.size(); ++i)
    {
        if (!saved[i].isEmpty())
            continue;

        auto& record = *clientInfos.getUnchecked (i);
        assignPorts (record, Quorvane::PortSelection (record.state[ConnectionProperties::WantedPortsId]), true);
    }
}

//==============================================================================
void QuorvaneConnectionManager::onWantedNumOutputsChanged (int wantedNumOutputs)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (clientInfos.isEmpty())
    {
        portManagerCallbacks.setValue (wantedNumOutputs, MidiPortManagerProperties::NumOutputsId, false);
        return;
    }

    pendingSetupClients.clearQuick();

    for (auto* record : clientInfos)
        pendingSetupClients.add (record);

    pendingSetupCount = pendingSetupClients.size();
    portSetupRunning = true;
    postPortSetupRunning (true);
}

void QuorvaneConnectionManager::completeStoredPortCountChange()
{
    const auto& state = portManagerCallbacks.state;

    // A first start: the tray picks the configuration of the ports made when it opens.
    if (!state.hasProperty (MidiPortManagerProperties::WantedNumOutputsId) && !state.hasProperty (MidiPortManagerProperties::PortConfigurationId))
        return;

    // The port manager has made the ports by now and written their number back.
    const auto made = readPortManagerInt (MidiPortManagerProperties::NumOutputsId);
    const auto wanted = readPortManagerInt (MidiPortManagerProperties::WantedNumOutputsId);
    const auto configurationPorts = Quorvane::findConfigurationPorts (portManagerCallbacks.getPortConfiguration());

    // A change that a quit cut short, while clients had not all answered, leaves the user's
    // choice stored beside the ports made before it; the tray ticks that choice. No client is
    // registered yet, so the change completes at once and the ports are what the tray shows.
    if (wanted > 0 && wanted <= Quorvane::MidiPortManager::maxNumOutputs && configurationPorts == wanted)
    {
        if (wanted != made)
            onWantedNumOutputsChanged (wanted);

        return;
    }

    // No tray chose this (a hand-edited or damaged file): carried out, it would make ports the
    // tree does not name, or the tray would tick a configuration other than the ports made and
    // change them when it opens. Back to the ports made, as at a first start.
    if (configurationPorts != made)
        portManagerCallbacks.setPortConfiguration (Quorvane::findConfigurationLabel (Quorvane::getInstalledProducts(), made));

    portManagerCallbacks.setValue<int> (made, MidiPortManagerProperties::WantedNumOutputsId, false);
}

void QuorvaneConnectionManager::onPortAssignmentDone (ClientInfo& client)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (!portSetupRunning)
        return;

    // Each client answers once; a second answer, or one from a client that joined later,
    // does not count.
    if (!pendingSetupClients.contains (&client))
        return;

    pendingSetupClients.removeFirstMatchingValue (&client);
    pendingSetupCount = pendingSetupClients.size();

    if (pendingSetupClients.isEmpty())
        finishPortSetup();
}

void QuorvaneConnectionManager::finishPortSetup()
{
    portSetupRunning = false;

    const auto wanted = readPortManagerInt (MidiPortManagerProperties::WantedNumOutputsId);
    const auto current = readPortManagerInt (MidiPortManagerProperties::NumOutputsId);

    // An unchanged count rebuilds no port, so no port update would end the change: end it here.
    if (wanted == current)
    {
        portUpdateFinished();
        return;
    }

    portManagerCallbacks.setValue (wanted, MidiPortManagerProperties::NumOutputsId, true);
}

void QuorvaneConnectionManager::onPortUpdateStateChanged (int state)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (state == 1)
        return;

    portUpdateFinished();
}

void QuorvaneConnectionManager::portUpdateFinished()
{
    updatePortAssignments();
    postPortSetupRunning (false);
    updateAvailablePorts();
}

void QuorvaneConnectionManager::postPortSetupRunning (bool running)
{
    for (auto* record : clientInfos)
        record->setPortSetupRunning (running);
}
