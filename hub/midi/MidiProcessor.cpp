/*
 * Opens hardware MIDI inputs by name, matched against one device listing per pass. The handles go
 * into openedInputs and their names into openedDeviceNames, and inputs whose names leave the
 * needed list are closed. The runtime tree's callbacks drive this: a new needed list runs the
 * opening pass. Client additions and removals copy or drop ConnectionProperties wrappers under the
 * client array's lock. Incoming MIDI and router messages are both ignored.
 */
#include "MidiProcessor.h"

#include "MidiInputBackend.h"
#include "QuorvaneApp.h"

const juce::String MidiProcessor::startErrorText ("Midi Device Start error openDevice () failed");

MidiProcessor::MidiProcessor (Quorvane::QuorvaneApp& a)
    : Quorvane::MidiConnector (a, QuorvaneAddressBook::PartiscopeProcessor)
{
    JUCE_ASSERT_MESSAGE_THREAD
    runtimeCallbacks.attachTo (a.runtime.state);

    runtimeCallbacks.onCurrentlyNeededInputDevicesChanged = [this] (const juce::StringArray& names)
    { openNeededDevices (names); };
    runtimeCallbacks.onClientAdded = [this] (const ConnectionProperties& client)
    { clientAdded (client); };
    runtimeCallbacks.onClientRemoved = [this] (const ConnectionProperties& client)
    { clientRemoved (client); };
    runtimeCallbacks.onInputDevicesListed = [] (const juce::StringArray&) {};
}

MidiProcessor::~MidiProcessor()
{
    JUCE_ASSERT_MESSAGE_THREAD

    while (!openedInputs.empty())
        openedInputs.pop_back();

    // The wrappers are removed from the end, under the array's own lock.
    const juce::ScopedLock sl (clients.getLock());

    for (int i = clients.size(); --i >= 0;)
        clients.remove (i);
}

void MidiProcessor::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage&)
{
    // The hub opens inputs on request only; their messages go nowhere.
}

bool MidiProcessor::processInput (QuorvaneMessage&)
{
    // Every router message is declined.
    return false;
}

bool MidiProcessor::isOpen (const juce::String& name) const
{
    for (auto& input : openedInputs)
        if (input->getName() == name)
            return true;

    return false;
}

juce::StringArray MidiProcessor::getOpenInputNames() const
{
    juce::StringArray names;

    for (auto& input : openedInputs)
        names.add (input->getName());

    return names;
}

void MidiProcessor::openNeededDevices (const juce::StringArray& names)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (&names != &neededDevices)
        neededDevices = names;

    // One listing for the whole pass: the identifier must come from the same list as the
    // name, or a list that changes in between would open the wrong device.
    const auto available = Quorvane::MidiInputBackend::get().getAvailableDevices();
    // Kept to compare after the pass, so the callback fires only when the name list changed. For
    // example, opened ["A"] with needed ["A","B"] gives ["A","B"], which differs, so the callback
    // fires.
    const auto openedBefore = openedDeviceNames;

    for (auto& name : neededDevices)
    {
        // An already open name is neither reopened nor duplicated.
        if (isOpen (name))
            continue;

        // If no listed device has this name, the identifier stays empty and is passed to
        // openDevice as is.
        juce::String identifier;

        for (auto& info : available)
        {
            if (info.name == name)
            {
                identifier = info.identifier;
                break;
            }
        }

        auto input = Quorvane::MidiInputBackend::get().openDevice (identifier, this);

        if (input == nullptr)
        {
            if (onDeviceStartError != nullptr)
                onDeviceStartError (name, startErrorText);

            // A failed name is not recorded as opened, so the next pass tries it again.
            continue;
        }

        input->start();
        openedInputs.push_back (std::move (input));
        openedDeviceNames.addIfNotAlreadyThere (name);
    }

    // Handles whose names are no longer needed are closed here.
    for (auto& name : openedDeviceNames)
        if (!neededDevices.contains (name))
            closeInputsNamed (name);

    if (openedDeviceNames != openedBefore && onOpenedDevicesChanged != nullptr)
        onOpenedDevicesChanged (openedDeviceNames);
}

void MidiProcessor::closeInputsNamed (const juce::String& name)
{
    // Walks backwards so that erasing does not skip the following entry. Every handle with the
    // name is stopped and then erased.
    for (int i = (int) openedInputs.size(); --i >= 0;)
    {
        if (openedInputs[(size_t) i]->getName() != name)
            continue;

        openedInputs[(size_t) i]->stop();
        openedInputs.erase (openedInputs.begin() + i);
    }
}

void MidiProcessor::clientAdded (const ConnectionProperties& client)
{
    const juce::ScopedLock sl (clients.getLock());
    // Keeps its own copy, owned by the array.
    clients.add (new ConnectionProperties (client));
}

void MidiProcessor::clientRemoved (const ConnectionProperties& client)
{
    const juce::ScopedLock sl (clients.getLock());

    for (int i = 0; i < clients.size(); ++i)
    {
        // Matched by the tree the wrapper refers to, and only the first match is removed.
        if (clients[i]->state == client.state)
        {
            clients.remove (i);
            return;
        }
    }
}
