#include "MidiMerger.h"

#include "MidiInputBackend.h"
#include "MidiPortManager.h"
#include "QuorvaneApp.h"

using Quorvane::MidiDeviceProperties;

MidiMerger::MidiMerger (Quorvane::QuorvaneApp& s, Quorvane::MidiPortManager& pm)
    : server (s),
      portManager (pm),
      stateUpdater ([this]
                    { udpateMidiDevicePropertyMergerState(); }),
      connectionUpdater ([this]
                         { updateMidiConnections(); })
{
    JUCE_ASSERT_MESSAGE_THREAD

    mergerCallbacks.attachTo (server.appProperties.state);
    deviceListCallbacks.attachTo (server.runtime.state);

    deviceListCallbacks.onDeviceAdded = [this] (MidiDeviceProperties)
    { stateUpdater.triggerAsyncUpdate(); };
    deviceListCallbacks.onDeviceRemoved = [this] (MidiDeviceProperties, int)
    { connectionUpdater.triggerAsyncUpdate(); };
    deviceListCallbacks.onAddToMergerChanged = [this] (MidiDeviceProperties entry, bool added)
    { onDeviceAddedToMerger (entry, added); };
    mergerCallbacks.onMergedDeviceIdentifiersChanged = [this] (const juce::StringArray& ids)
    { onMergedDeviceIdentifiersChanged (ids); };

    stateUpdater.triggerAsyncUpdate();

    // The stored switch only fills the copy here: the port manager has made the merger port
    // already, and the port follows the switch from its next change on.
    mergerPortActive.value.referTo (mergerCallbacks.getValueRef (MidiMergerProperties::MergerPortActiveId));
    mergerPortActive.valueChanged (mergerPortActive.value);

    mergerPortActive.onValueChanged = [this] (bool active)
    { onMergerPortActiveChanged (active); };
    mergerCallbacks.onToggleRetryConnections = [this]
    { onToggleRetryConnections(); };
}

MidiMerger::~MidiMerger()
{
    JUCE_ASSERT_MESSAGE_THREAD
    connectionUpdater.cancelPendingUpdate();
    stateUpdater.cancelPendingUpdate();
    closeAllInputs();
}

//==============================================================================
void MidiMerger::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    if (onMidiMessage != nullptr)
        onMidiMessage (message);

    if (!mergerPortActive.cachedValue.load())
        return;

    if (auto* wrapper = portManager.bmidiWrapper.get())
        wrapper->sendToMergerPort (message);
}

//==============================================================================
void MidiMerger::udpateMidiDevicePropertyMergerState()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto stored = mergerCallbacks.getMergedDeviceIdentifiers();

    for (int i = deviceListCallbacks.getNumDevices(); --i >= 0;)
    {
        auto entry = deviceListCallbacks.getDevice (i);

        if (!entry.isValid())
            continue;

        entry.setValue<bool> (stored.contains (entry.getIdentifier()), MidiDeviceProperties::AddToMergerId, true);
    }
}

bool MidiMerger::isSwitchOn() const
{
    return mergerPortActive.value.getValue();
}

void MidiMerger::updateMidiConnections()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (!isSwitchOn())
    {
        closeAllInputs();
        return;
    }

    // An input that the system renamed is listed in a fresh entry, added in the same scan that
    // removed the old one; the stored choice reaches that entry first, so an input still chosen
    // under its identifier stays open through the rename and loses nothing it sends.
    udpateMidiDevicePropertyMergerState();

    juce::StringArray wanted;

    for (int i = deviceListCallbacks.getNumDevices(); --i >= 0;)
    {
        auto entry = deviceListCallbacks.getDevice (i);

        if (entry.isValid() && entry.getAddToMerger())
            wanted.add (entry.getIdentifier());
    }

    for (int i = (int) openedInputs.size(); --i >= 0;)
    {
        const auto index = wanted.indexOf (openedInputs[(size_t) i]->getIdentifier());

        if (index >= 0)
            wanted.remove (index);
        else
            openedInputs.erase (openedInputs.begin() + i);
    }

    openWantedInputs (wanted);
}

void MidiMerger::openWantedInputs (const juce::StringArray& wanted)
{
    for (auto& identifier : wanted)
    {
        auto entry = deviceListCallbacks.getDevice (juce::MidiDeviceInfo ({}, identifier));
        auto input = Quorvane::MidiInputBackend::get().openDevice (identifier, this);
        const bool opened = input != nullptr;

        if (opened)
        {
            if (isSwitchOn())
                input->start();

            openedInputs.push_back (std::move (input));
        }

        if (entry.isValid())
            entry.setValue<int> (opened ? 0 : 1, MidiDeviceProperties::ConnectionErrorId, true);
    }
}

void MidiMerger::closeAllInputs()
{
    while (!openedInputs.empty())
        openedInputs.pop_back();
}

juce::StringArray MidiMerger::getOpenedInputIdentifiers() const
{
    juce::StringArray ids;

    for (auto& input : openedInputs)
        ids.add (input->getIdentifier());

    return ids;
}

//==============================================================================
void MidiMerger::onDeviceAddedToMerger (MidiDeviceProperties entry, bool added)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto identifier = entry.getIdentifier();
    auto stored = mergerCallbacks.getMergedDeviceIdentifiers();

    if (added && !stored.contains (identifier))
    {
        stored.add (identifier);
        mergerCallbacks.setMergedDeviceIdentifiers (stored);
    }
    else if (!added && stored.contains (identifier))
    {
        stored.remove (stored.indexOf (identifier));
        mergerCallbacks.setMergedDeviceIdentifiers (stored);
    }

    connectionUpdater.triggerAsyncUpdate();
    stateUpdater.triggerAsyncUpdate();
}

void MidiMerger::onMergedDeviceIdentifiersChanged (const juce::StringArray&)
{
    stateUpdater.triggerAsyncUpdate();
}

void MidiMerger::onToggleRetryConnections()
{
    connectionUpdater.triggerAsyncUpdate();
}

void MidiMerger::onMergerPortActiveChanged (bool active)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // The port manager withdraws the merger handle before it closes the port, so a message
    // already on its way out is dropped rather than sent through a stale handle.
    portManager.setMergerPortActive (active);
    connectionUpdater.triggerAsyncUpdate();
}
