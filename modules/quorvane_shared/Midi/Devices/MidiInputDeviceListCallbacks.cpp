/*
 * Turns ValueTree notifications of the runtime input list into calls of the function members.
 * These cover the toggle key on the list itself, four keys on any entry tree, entries added or
 * removed directly under the list, and redirection. Listening starts in the constructor, even
 * before a tree exists, and attachTo re-points this object at the list child of a runtime tree. An
 * empty member is skipped.
 */
#include "MidiInputDeviceListCallbacks.h"

namespace Quorvane
{

MidiInputDeviceListCallbacks::MidiInputDeviceListCallbacks (bool createTree)
{
    if (createTree)
        init (juce::ValueTree(), true, false);

    startListening();
}

MidiInputDeviceListCallbacks::~MidiInputDeviceListCallbacks()
{
    onAddToMergerChanged = nullptr;
    onLoopbackDeviceAdded = nullptr;
    onListUpdated = nullptr;
    onDevicesChanged = nullptr;
    onIsHiddenChanged = nullptr;
    onIsAvailableOnThisDeviceChanged = nullptr;
    onSelectedChanged = nullptr;
    onDeviceRemoved = nullptr;
    onDeviceAdded = nullptr;
    onTreeRedirected = nullptr;
}

void MidiInputDeviceListCallbacks::attachTo (const juce::ValueTree& runtimeTree)
{
    init (runtimeTree, true, false);

    // The listener moves with the handle when init re-points it; adding it again is harmless.
    startListening();
}

void MidiInputDeviceListCallbacks::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key)
{
    // On the list tree itself, only ListUpdatedToggle is reported; every other key is ignored.
    if (tree == state)
    {
        if (key == ListUpdatedToggleId && onListUpdated != nullptr)
            onListUpdated();

        return;
    }

    // Entries are recognised by type alone, whichever parent they have.
    if (!tree.hasType (MidiDeviceProperties::ID))
        return;

    // The entry holds references to the members, so each call sees the handler currently stored
    // rather than one captured at some earlier point.
    struct Entry
    {
        const juce::Identifier& key;
        std::function<void (MidiDeviceProperties, bool)>& handler;
    };

    const Entry table[] = { { MidiDeviceProperties::SelectedId, onSelectedChanged },
                            { MidiDeviceProperties::IsAvailableOnThisDeviceId, onIsAvailableOnThisDeviceChanged },
                            { MidiDeviceProperties::IsHiddenId, onIsHiddenChanged },
                            { MidiDeviceProperties::AddToMergerId, onAddToMergerChanged } };

    for (auto& e : table)
    {
        if (key != e.key)
            continue;

        if (e.handler != nullptr)
            e.handler (MidiDeviceProperties (tree), (bool) tree[key]);

        // The first matching key ends the search, whether or not a handler is set.
        return;
    }
}

void MidiInputDeviceListCallbacks::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child)
{
    if (parent != state || !child.hasType (MidiDeviceProperties::ID))
        return;

    // When the added entry's Name equals the loopback text, the calls run in this order:
    // onLoopbackDeviceAdded, then onDeviceAdded, then onDevicesChanged.
    if (onLoopbackDeviceAdded != nullptr && child[MidiDeviceProperties::NameId].toString() == MidiDeviceProperties::LoopbackIdentifierId.toString())
        onLoopbackDeviceAdded (MidiDeviceProperties (child));

    if (onDeviceAdded != nullptr)
        onDeviceAdded (MidiDeviceProperties (child));

    if (onDevicesChanged != nullptr)
        onDevicesChanged();
}

void MidiInputDeviceListCallbacks::valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index)
{
    if (parent != state || !child.hasType (MidiDeviceProperties::ID))
        return;

    // The index is the position the entry had before its removal.
    if (onDeviceRemoved != nullptr)
        onDeviceRemoved (MidiDeviceProperties (child), index);

    if (onDevicesChanged != nullptr)
        onDevicesChanged();
}

void MidiInputDeviceListCallbacks::valueTreeRedirected (juce::ValueTree&)
{
    // The virtual hook runs before onTreeRedirected.
    propertiesUpdated();

    if (onTreeRedirected != nullptr)
        onTreeRedirected();
}

} // namespace Quorvane
