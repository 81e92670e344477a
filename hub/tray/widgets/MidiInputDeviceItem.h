/*
    MidiInputDeviceItem: one row of the input-device list, a check box bound to a device's
    AddToMerger property and labelled with its name. Owned by the list's row holder; message
    thread only.
*/

#pragma once

#include "CheckboxWithTextItem.h"

namespace Quorvane
{

class MidiInputDeviceItem : public CheckboxWithTextItem
{
public:
    MidiInputDeviceItem (juce::Value addToMerger, const juce::String& name);
};

} // namespace Quorvane
