#pragma once

// Callbacks on the runtime input device list: the list itself, the merger, the server and the
// tray each hold one on the same tree and fill the members they need. Message thread only.

#include "MidiInputDeviceListProperties.h"

#include <functional>

namespace Quorvane
{

class MidiInputDeviceListCallbacks : public MidiInputDeviceListProperties
{
public:
    std::function<void()> onTreeRedirected;
    std::function<void (MidiDeviceProperties)> onDeviceAdded;
    std::function<void (MidiDeviceProperties, int)> onDeviceRemoved;
    std::function<void (MidiDeviceProperties, bool)> onSelectedChanged;
    std::function<void (MidiDeviceProperties, bool)> onIsAvailableOnThisDeviceChanged;
    std::function<void (MidiDeviceProperties, bool)> onIsHiddenChanged;
    std::function<void()> onDevicesChanged;
    std::function<void()> onListUpdated;
    std::function<void (MidiDeviceProperties)> onLoopbackDeviceAdded;
    std::function<void (MidiDeviceProperties, bool)> onAddToMergerChanged;

    /** With createTree, a fresh empty list; otherwise no tree until init(). Listens from now on. */
    explicit MidiInputDeviceListCallbacks (bool createTree);
    ~MidiInputDeviceListCallbacks() override;

    /** Points this object at the list tree below the runtime tree (created when missing). */
    void attachTo (const juce::ValueTree& runtimeTree);

    virtual void propertiesUpdated() {}

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& key) override;
    void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeRedirected (juce::ValueTree&) override;

private:
    JUCE_DECLARE_NON_COPYABLE (MidiInputDeviceListCallbacks)
};

} // namespace Quorvane
