/*
    MidiInputRowHolder: the content of the input-device list's viewport: one check-box row per
    MIDI input of the runtime device list (hidden entries and the merger port left out), rebuilt
    at once when a device is removed, and once the list has settled (sorted, hidden entries
    marked) when one is added or hidden. Building it also binds the user-interface state child
    of the application tree, adding it the first time.

    Owned by the viewport of its MidiInputSelectorComponent. Message thread only.
*/

#pragma once

#include "CheckboxWithTextItem.h"
#include "MidiInputDeviceListCallbacks.h"
#include "PartiscopeUiPersistentProperties.h"
#include "QVObject.h"
#include "ViewportContentBase.h"

namespace Partiscope
{

class MidiInputSelectorComponent;

class MidiInputRowHolder : public Quorvane::QVObject,
                           public Quorvane::Viewports::ContentBase,
                           private juce::AsyncUpdater
{
public:
    static constexpr int rowPitch = 21; // a 20 px row box and a 1 px gap

    MidiInputRowHolder (Quorvane::QuorvaneApp& app, MidiInputSelectorComponent& selector);
    ~MidiInputRowHolder() override;

    /** Rebuilds the rows from the device list, styles them and lays them out. */
    void updateAvailableDevices();

    /** Restyles every row for the light (bright) or dark appearance. */
    void styleRows (bool bright);

    /** Styles one row for the light (bright) or dark appearance. */
    static void styleRow (Quorvane::CheckboxWithTextItem& row, bool bright);

    /** The selector's width less 5, and 21 px per row plus 4. */
    std::pair<int, int> getSpaceRequired() override;

    /** Bounds of each of numRows rows in a holder of the given size. */
    static juce::Array<juce::Rectangle<int>> getRowBounds (int width, int height, int numRows);

    int getNumRows() const noexcept { return rows.size(); }
    Quorvane::CheckboxWithTextItem* getRow (int index) const noexcept { return rows[index]; }

    void resized() override;

private:
    void handleAsyncUpdate() override;

    MidiInputSelectorComponent& selector;
    UiPersistentProperties uiProperties;
    Quorvane::MidiInputDeviceListCallbacks deviceListCallbacks{ false };
    juce::OwnedArray<Quorvane::CheckboxWithTextItem> rows;

    JUCE_DECLARE_NON_COPYABLE (MidiInputRowHolder)
};

} // namespace Partiscope
