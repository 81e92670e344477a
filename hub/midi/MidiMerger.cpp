#include "MidiMerger.h"

#include "MidiInputBackend.h"
#include "MidiPortManager.h"
#include "QuorvaneApp.h"

using Quorvane::MidiDeviceProperties;

/** One input open for merging: its handle, and the notes and pedals it passed on to the merger
    port that are still sounding. The handle calls it on the input's delivery thread. */
class MidiMerger::MergedInput final : public juce::MidiInputCallback
{
public:
    explicit MergedInput (const MidiMerger& m)
        : merger (m) {}

    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        merger.passOn (message, notes);
    }

    juce::String getIdentifier() const { return handle->getIdentifier(); }

    std::unique_ptr<Quorvane::MidiInputHandle> handle;
    Quorvane::SoundingNotes notes;

private:
    const MidiMerger& merger;
};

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
void MidiMerger::passOn (const juce::MidiMessage& message, Quorvane::SoundingNotes& notes) const
{
    if (onMidiMessage != nullptr)
        onMidiMessage (message);

    if (!mergerPortActive.cachedValue.load())
        return;

    // Only what reached the merger port can be left sounding there.
    if (auto* wrapper = portManager.bmidiWrapper.get(); wrapper != nullptr && wrapper->sendToMergerPort (message))
        notes.passOn (message.getRawData(), message.getRawDataSize());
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
            closeInput ((size_t) i);
    }

    openWantedInputs (wanted);
}

void MidiMerger::openWantedInputs (const juce::StringArray& wanted)
{
    for (auto& identifier : wanted)
    {
        auto entry = deviceListCallbacks.getDevice (juce::MidiDeviceInfo ({}, identifier));
        auto input = std::make_unique<MergedInput> (*this);
        input->handle = Quorvane::MidiInputBackend::get().openDevice (identifier, input.get());
        const bool opened = input->handle != nullptr;

        if (opened)
        {
            if (isSwitchOn())
                input->handle->start();

            openedInputs.push_back (std::move (input));
        }

        if (entry.isValid())
            entry.setValue<int> (opened ? 0 : 1, MidiDeviceProperties::ConnectionErrorId, true);
    }
}

void MidiMerger::closeAllInputs()
{
    while (!openedInputs.empty())
        closeInput (openedInputs.size() - 1);
}

void MidiMerger::closeInput (size_t index)
{
    auto input = std::move (openedInputs[index]);
    openedInputs.erase (openedInputs.begin() + (std::ptrdiff_t) index);

    // Once its handle is gone no call of the input runs or starts, so its record is final.
    input->handle.reset();
    endSoundingNotes (*input);
}

void MidiMerger::endSoundingNotes (MergedInput& input)
{
    auto* wrapper = portManager.bmidiWrapper.get();

    if (wrapper == nullptr)
        return;

    input.notes.endAll ([wrapper] (const juce::uint8* message, int numBytes)
                        { wrapper->sendToMergerPort (message, numBytes); },
                        [this] (int channel, int number, bool isPedal)
                        { return isHeldByAnOpenInput (channel, number, isPedal); });
}

bool MidiMerger::isHeldByAnOpenInput (int channel, int number, bool isPedal) const
{
    // What another input still holds sounds on in the merged stream: its own release ends it.
    for (auto& other : openedInputs)
        if (isPedal ? other->notes.isPedalDown (channel, number) : other->notes.isSounding (channel, number))
            return true;

    return false;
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

    // The inputs close while the port is still there, so the notes they left sounding end on
    // it. The port manager withdraws the merger handle before it closes the port, so a message
    // already on its way out is dropped rather than sent through a stale handle.
    if (!active)
        closeAllInputs();

    portManager.setMergerPortActive (active);
    connectionUpdater.triggerAsyncUpdate();
}
