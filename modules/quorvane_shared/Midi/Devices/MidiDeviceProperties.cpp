/*
 * Defines the keys of one MIDI device entry and the defaults a fresh entry receives. The createNew
 * constructor builds and fills a new tree through init, while the tree constructor only wraps an
 * existing entry. SharedProperties groups five of these keys into one array.
 */
#include "MidiDeviceProperties.h"

namespace Quorvane
{

const juce::Identifier MidiDeviceProperties::ID ("MidiDeviceProperties");
const juce::Identifier MidiDeviceProperties::NameId ("Name");
const juce::Identifier MidiDeviceProperties::IdentifierId ("Identifier");
const juce::Identifier MidiDeviceProperties::TypeId ("Type");
const juce::Identifier MidiDeviceProperties::IsAvailableOnThisDeviceId ("IsAvailableOnThisDevice");
const juce::Identifier MidiDeviceProperties::SelectedId ("Selected");
const juce::Identifier MidiDeviceProperties::ConnectedAppIdentifierId ("ConnectedAppIdentifier");
const juce::Identifier MidiDeviceProperties::ConnectionErrorId ("ConnectionError");
const juce::Identifier MidiDeviceProperties::IsHiddenId ("IsHidden");
const juce::Identifier MidiDeviceProperties::AddToMergerId ("AddToMerger");
const juce::Identifier MidiDeviceProperties::RememberDeviceId ("RememberDevice");
// This value is not used as a property key. The list callbacks compare an entry's Name with its
// text to spot the loopback port.
const juce::Identifier MidiDeviceProperties::LoopbackIdentifierId ("Partiscope Loopback");

// The array keeps its entries in the order they are written here.
const juce::Array<juce::Identifier> MidiDeviceProperties::SharedProperties{
    MidiDeviceProperties::NameId,
    MidiDeviceProperties::IdentifierId,
    MidiDeviceProperties::TypeId,
    MidiDeviceProperties::ConnectedAppIdentifierId,
    MidiDeviceProperties::IsHiddenId
};

MidiDeviceProperties::MidiDeviceProperties (bool createNew)
    : ValueTreeWrapper (ID, juce::ValueTree())
{
    if (createNew)
        init (juce::ValueTree(), true, false);
}

MidiDeviceProperties::MidiDeviceProperties (const juce::ValueTree& tree)
    : ValueTreeWrapper (ID, tree) {}

void MidiDeviceProperties::initValueTree()
{
    // The order of these writes is the order of the attributes in the XML sent to clients.
    setValue<juce::String> ({}, NameId, false);
    setValue<juce::String> ({}, IdentifierId, false);
    // New entries start as "Output". The input device list overwrites this with "Input" right
    // after it adds an entry.
    setValue<juce::String> ("Output", TypeId, false);
    setValue<bool> (false, IsAvailableOnThisDeviceId, false);
    setValue<bool> (false, SelectedId, false);
    // Joining an empty StringArray gives an empty string, so the default holds no app identifiers.
    setValue<juce::String> (juce::StringArray().joinIntoString (";"), ConnectedAppIdentifierId, false);
    setValue<int> (0, ConnectionErrorId, false);
    setValue<bool> (false, IsHiddenId, false);
    // RememberDevice is never written here. A fresh entry therefore lacks it, and the input list's
    // purge at construction removes every entry without that key.
    setValue<bool> (false, AddToMergerId, false);
}

} // namespace Quorvane
