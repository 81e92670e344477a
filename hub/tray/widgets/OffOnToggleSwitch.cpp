/*
 * Builds the switch bound to the given value, adding OFF before ON so that OFF takes index 0.
 */
#include "OffOnToggleSwitch.h"

#include "PartiscopeTexts.h"

namespace Quorvane
{

OffOnToggleSwitch::OffOnToggleSwitch (const juce::Value& valueToFollow)
    : CustomToggleSwitch<CustomToggleSwitchButton> (valueToFollow)
{
    addOption (Partiscope::Texts::off);
    addOption (Partiscope::Texts::on);
}

} // namespace Quorvane
