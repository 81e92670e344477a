#include "MidiInputRowHolder.h"

#include "MidiInputDeviceItem.h"
#include "MidiInputSelectorComponent.h"
#include "QuorvaneApp.h"
#include "QuorvanePortNames.h"

namespace Partiscope
{

MidiInputRowHolder::MidiInputRowHolder (Quorvane::QuorvaneApp& app, MidiInputSelectorComponent& selectorToUse)
    : Quorvane::QVObject (app, 0), selector (selectorToUse)
{
    JUCE_ASSERT_MESSAGE_THREAD

    uiProperties.init (app.appProperties.state, true, false);
    deviceListCallbacks.init (app.runtime.state, true, false);
    // An added entry is sorted into the list and marked hidden or not only after its arrival
    // is reported, so its row is made once the list has settled.
    deviceListCallbacks.onDeviceAdded = [this] (Quorvane::MidiDeviceProperties)
    { triggerAsyncUpdate(); };
    deviceListCallbacks.onIsHiddenChanged = [this] (Quorvane::MidiDeviceProperties, bool)
    { triggerAsyncUpdate(); };
    deviceListCallbacks.onDeviceRemoved = [this] (Quorvane::MidiDeviceProperties, int)
    { updateAvailableDevices(); };

    updateAvailableDevices();
}

MidiInputRowHolder::~MidiInputRowHolder()
{
    cancelPendingUpdate();

    for (int i = rows.size(); --i >= 0;)
        rows.remove (i);
}

void MidiInputRowHolder::handleAsyncUpdate()
{
    updateAvailableDevices();
}

void MidiInputRowHolder::updateAvailableDevices()
{
    JUCE_ASSERT_MESSAGE_THREAD

    cancelPendingUpdate();

    for (int i = rows.size(); --i >= 0;)
        rows.remove (i);

    rows.clear();

    for (auto& device : deviceListCallbacks.getDevices())
    {
        if ((bool) device.state[Quorvane::MidiDeviceProperties::IsHiddenId]) // missing reads false
            continue;

        const auto name = device.state[Quorvane::MidiDeviceProperties::NameId].toString();

        if (name == Quorvane::MergerDeviceName)
            continue;

        auto value = device.state.getPropertyAsValue (Quorvane::MidiDeviceProperties::AddToMergerId, nullptr);
        auto* row = rows.add (new Quorvane::MidiInputDeviceItem (value, name));
        row->textYOffset = 0.9f;
        addAndMakeVisible (row);
    }

    for (auto* row : rows)
        styleRow (*row, selector.isBright());

    resized();

    // The rows decide the holder's size, which only the viewport sets: a device plugged in or
    // removed while the list shows must resize the holder too, or new rows get no height and
    // the list keeps the scroll height of rows that are gone.
    selector.layOutList();
}

void MidiInputRowHolder::styleRows (bool bright)
{
    for (auto* row : rows)
        styleRow (*row, bright);
}

void MidiInputRowHolder::styleRow (Quorvane::CheckboxWithTextItem& row, bool bright)
{
    row.useCustomColours = bright;
    row.customCheckedColour = juce::Colours::black;
    row.customUncheckedColour = juce::Colour (0xB2000000);
    row.repaint();

    row.checkboxStyle = bright ? Quorvane::CheckboxWithTextItem::lightStyle : Quorvane::CheckboxWithTextItem::darkStyle;
    row.initDefaultCheckboxDrawables();
    row.repaint();
}

std::pair<int, int> MidiInputRowHolder::getSpaceRequired()
{
    return { selector.getWidth() - 5, (int) ((float) rows.size() * (float) rowPitch + 4.0f) };
}

juce::Array<juce::Rectangle<int>> MidiInputRowHolder::getRowBounds (int width, int height, int numRows)
{
    juce::Array<juce::Rectangle<int>> bounds;
    auto area = juce::Rectangle<int> (width, height);
    area.removeFromTop (2);

    for (int i = 0; i < numRows; ++i)
    {
        const auto box = area.removeFromTop (20);

        if (!area.isEmpty())
            area.removeFromTop (1);

        bounds.add ({ box.getX() + 12, box.getY() + 4, juce::jmax (0, box.getWidth() - 24), juce::jmax (0, box.getHeight() - 8) });
    }

    return bounds;
}

void MidiInputRowHolder::resized()
{
    const auto bounds = getRowBounds (getWidth(), getHeight(), rows.size());

    for (int i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (bounds[i]);
}

} // namespace Partiscope
