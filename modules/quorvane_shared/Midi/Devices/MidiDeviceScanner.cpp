/*
 * Polls the MIDI devices of one kind each second and diffs the sorted list against the previous
 * poll. It removes the children of vanished devices from the mirror tree and inserts new ones at
 * their sorted positions, then reports each change through onDeviceDisappeared or
 * onDeviceAppeared. Properties converts a "MidiDeviceInfo" child back into a device record.
 * Callbacks, once made to listen, reports direct children added to or removed from its own tree.
 */
#include "MidiDeviceScanner.h"

#include "MidiInputBackend.h"
#include "QuorvaneApp.h"

#include <algorithm>

namespace Quorvane
{

const juce::Identifier MidiDeviceScanner::Properties::ID ("MidiDeviceScanner");
const juce::Identifier MidiDeviceScanner::Properties::DeviceId ("MidiDeviceInfo");
const juce::Identifier MidiDeviceScanner::Properties::NameId ("Name");
const juce::Identifier MidiDeviceScanner::Properties::IdentifierId ("Identifier");

MidiDeviceScanner::Properties::Properties()
    : ValueTreeWrapper (ID, juce::ValueTree()) {}

juce::MidiDeviceInfo MidiDeviceScanner::Properties::valueTreeToDeviceInfo (const juce::ValueTree& tree)
{
    // An invalid tree or a tree of any other type yields a record with an empty name and an empty
    // identifier.
    if (!tree.isValid() || !tree.hasType (DeviceId))
        return { {}, {} };

    return { tree[NameId].toString(), tree[IdentifierId].toString() };
}

//==============================================================================
MidiDeviceScanner::Callbacks::~Callbacks()
{
    onDeviceInfoRemoved = nullptr;
    onDeviceInfoAdded = nullptr;
}

void MidiDeviceScanner::Callbacks::startListening()
{
    // When the listening flag is already set, no second registration is made.
    if (!listening)
        ValueTreeWrapper::startListening();
}

bool MidiDeviceScanner::Callbacks::isOwnDeviceChild (const juce::ValueTree& parent, const juce::ValueTree& child) const
{
    // Only direct children of this object's own tree count, and only those of the device type.
    return parent == state && child.hasType (DeviceId);
}

void MidiDeviceScanner::Callbacks::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (onDeviceInfoAdded != nullptr && isOwnDeviceChild (parent, child))
        onDeviceInfoAdded (valueTreeToDeviceInfo (child));
}

void MidiDeviceScanner::Callbacks::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index)
{
    if (onDeviceInfoRemoved != nullptr && isOwnDeviceChild (parent, child))
        onDeviceInfoRemoved (valueTreeToDeviceInfo (child), index);
}

//==============================================================================
MidiDeviceScanner::MidiDeviceScanner (QuorvaneApp& application, int scannedKind)
    : QVObject (application, 0), deviceKind (scannedKind)
{
    JUCE_ASSERT_MESSAGE_THREAD
    startTimer (1000);
    // Until the first timer tick, 1000 ms from now, lastDevices stays empty. The first poll then
    // reports every present device as appeared.
    mirror.init (application.runtime.state, true, false);
}

MidiDeviceScanner::~MidiDeviceScanner()
{
    stopTimer();
}

void MidiDeviceScanner::timerCallback()
{
    scanDevices();
}

juce::Array<juce::MidiDeviceInfo> MidiDeviceScanner::fetchSortedDevices() const
{
    // Kind 0 goes through MidiInputBackend, and every other kind uses JUCE's output list.
    auto devices = deviceKind == 0 ? MidiInputBackend::get().getAvailableDevices()
                                   : juce::MidiOutput::getAvailableDevices();

    // Each poll uses the same ordering: natural, case-insensitive comparison of identifiers. This
    // keeps the indices in lastDevices aligned with the mirror's children.
    std::sort (devices.begin(), devices.end(), [] (const juce::MidiDeviceInfo& a, const juce::MidiDeviceInfo& b)
               { return a.identifier.compareNatural (b.identifier, false) < 0; });

    return devices;
}

void MidiDeviceScanner::scanDevices()
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto devices = fetchSortedDevices();

    // Equality compares both name and identifier, so a device that kept its identifier but was
    // renamed still counts as a change.
    if (devices == lastDevices)
        return;

    auto mirrorTree = mirror.state;

    // Disappearances first, from the highest position down, so the positions still hold.
    for (int i = lastDevices.size(); --i >= 0;)
    {
        if (devices.contains (lastDevices.getReference (i)))
            continue;

        // Without a mirror tree, only the notifications fire.
        if (mirrorTree.isValid())
            mirrorTree.removeChild (i, nullptr);

        if (onDeviceDisappeared != nullptr)
            onDeviceDisappeared (lastDevices.getReference (i));
    }

    // Ascending insertion puts each new device at its final position. Example: the mirror holds
    // [A,C] and the devices are [A,B,C,D]. At j=1, B goes to index 1, giving [A,B,C]; at j=3, D
    // goes to index 3.
    for (int j = 0; j < devices.size(); ++j)
    {
        const auto& info = devices.getReference (j);

        if (lastDevices.contains (info))
            continue;

        juce::ValueTree child (Properties::DeviceId);
        child.setProperty (Properties::NameId, info.name, nullptr);
        child.setProperty (Properties::IdentifierId, info.identifier, nullptr);

        if (mirrorTree.isValid())
            mirrorTree.addChild (child, j, nullptr);

        if (onDeviceAppeared != nullptr)
            onDeviceAppeared (info);
    }

    // The next poll is compared against this list.
    lastDevices = devices;
}

} // namespace Quorvane
