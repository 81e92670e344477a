/*
 * Defines the list tree's keys and its entry operations. getDevice finds an entry by identifier or
 * by position, getDevices wraps every child, and getDevicesAsString serialises copies under an
 * "AvailableDevices" root. addDevice appends an entry and re-sorts by name, and removeDevice
 * removes an entry only when this list is its parent.
 */
#include "MidiInputDeviceListProperties.h"

namespace Quorvane
{

const juce::Identifier MidiInputDeviceListProperties::ID ("MidiInputDeviceListProperties");
const juce::Identifier MidiInputDeviceListProperties::ListUpdatedToggleId ("ListUpdatedToggle");
const juce::Identifier MidiInputDeviceListProperties::AvailableDevicesId ("AvailableDevices");

MidiInputDeviceListProperties::MidiInputDeviceListProperties (bool createNew)
    : ValueTreeWrapper (ID, juce::ValueTree())
{
    if (createNew)
        init (juce::ValueTree(), true, false);
}

MidiDeviceProperties MidiInputDeviceListProperties::getDevice (const juce::MidiDeviceInfo& info) const
{
    if (!state.isValid())
        return MidiDeviceProperties();

    // The search is linear and matches on identifier only; names are ignored, and the first match
    // wins.
    for (const auto& child : state)
        if (child[MidiDeviceProperties::IdentifierId].toString() == info.identifier)
            return MidiDeviceProperties (child);

    return MidiDeviceProperties();
}

MidiDeviceProperties MidiInputDeviceListProperties::getDevice (int index) const
{
    // Example with three children: index 3 or -1 yields an invalid entry, and index 2 yields the
    // last one.
    if (!state.isValid() || !juce::isPositiveAndBelow (index, state.getNumChildren()))
        return MidiDeviceProperties();

    return MidiDeviceProperties (state.getChild (index));
}

juce::Array<MidiDeviceProperties> MidiInputDeviceListProperties::getDevices() const
{
    juce::Array<MidiDeviceProperties> devices;

    // Every child is wrapped, but a child of another type gives an invalid wrapper, which
    // getDevicesAsString skips.
    for (const auto& child : state)
        devices.add (MidiDeviceProperties (child));

    return devices;
}

juce::String MidiInputDeviceListProperties::getDevicesAsString() const
{
    juce::ValueTree root (AvailableDevicesId);

    for (auto& device : getDevices())
        if (device.isValid())
            root.appendChild (device.state.createCopy(), nullptr);

    return root.toXmlString();
}

namespace
{
    struct NameOrder
    {
        static int compareElements (const juce::ValueTree& a, const juce::ValueTree& b)
        {
            // Natural comparison orders "In 2" before "In 10", and case is ignored.
            return a[MidiDeviceProperties::NameId].toString().compareNatural (b[MidiDeviceProperties::NameId].toString(),
                                                                              false);
        }
    };
} // namespace

void MidiInputDeviceListProperties::addDevice (const MidiDeviceProperties& device)
{
    if (!state.isValid() || !device.isValid())
        return;

    // The new entry goes to the end, and then every entry is sorted. With
    // retainOrderOfEquivalentItems set, entries with equal names keep their insertion order.
    state.appendChild (device.state, nullptr);

    NameOrder order;
    state.sort (order, nullptr, true);
}

void MidiInputDeviceListProperties::removeDevice (const MidiDeviceProperties& device)
{
    // An entry that belongs to another tree, or an invalid one, leaves the list unchanged.
    if (state.isValid() && device.state.getParent() == state)
        state.removeChild (device.state, nullptr);
}

} // namespace Quorvane
