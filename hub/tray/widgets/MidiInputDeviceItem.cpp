/*
 * A device row: the bound check box with the dark unchecked image, the green checked image, and
 * one light grey label colour for both states.
 */
#include "MidiInputDeviceItem.h"

#include "PartiscopeAssets.h"
#include "PartiscopeFonts.h"

namespace Quorvane
{

MidiInputDeviceItem::MidiInputDeviceItem (juce::Value addToMerger, const juce::String& name)
    : CheckboxWithTextItem (name,
                            addToMerger,
                            Partiscope::Fonts::Roboto(),
                            juce::Drawable::createFromImageData (PartiscopeAssets::checkbox_svg, (size_t) PartiscopeAssets::checkbox_svgSize),
                            juce::Drawable::createFromImageData (PartiscopeAssets::checkboxSelectedGreen_svg, (size_t) PartiscopeAssets::checkboxSelectedGreen_svgSize))
{
    setCheckboxSizeFactor (1.0f);
    textGapFactor = 0.5f;
    inverted = false;
    fixedTextHeight = -1.0f;

    // Both ids get the same colour, so while custom colours are off the label does not change with
    // the state.
    const juce::Colour label (0xFFE3E4E4);
    setColour (textColourOnId, label);
    setColour (textColourOffId, label);
    // Replaces the base constructor's 1.3 start factor and lays the row out again.
    setTextHeightFactor (1.2f);
}

} // namespace Quorvane
