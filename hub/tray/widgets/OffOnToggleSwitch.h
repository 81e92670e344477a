/*
    OffOnToggleSwitch: the two-option switch "OFF" (index 0, false) and "ON" (index 1, true),
    bound to a bool value; the tray binds it to the merger switch's persisted property. Owned
    by its parent component; message thread only.
*/

#pragma once

#include "CustomToggleSwitch.h"
#include "CustomToggleSwitchButton.h"

namespace Quorvane
{

class OffOnToggleSwitch : public CustomToggleSwitch<CustomToggleSwitchButton>
{
public:
    explicit OffOnToggleSwitch (const juce::Value& valueToFollow);
};

} // namespace Quorvane
