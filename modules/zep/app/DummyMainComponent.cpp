/*
 * Fills the component with the look-and-feel's window background, or with black when none is set,
 * and writes the override hint centred in white 11-point text.
 */
#include "DummyMainComponent.h"

namespace Zepsonic
{

const juce::String DummyMainComponent::placeholderText ("Dummy Main... override getMainComponent ()");

DummyMainComponent::DummyMainComponent()
{
    setSize (600, 400);
}

void DummyMainComponent::paint (juce::Graphics& g)
{
    auto& laf = getLookAndFeel();
    const auto backgroundId = juce::ResizableWindow::backgroundColourId;

    g.fillAll (laf.isColourSpecified (backgroundId) ? laf.findColour (backgroundId)
                                                    : juce::Colours::black);
    g.setColour (juce::Colours::white);
    g.setFont (11.0f);
    // The last argument shortens the text with an ellipsis when it does not fit the bounds.
    g.drawText (placeholderText, getLocalBounds(), juce::Justification::centred, true);
}

} // namespace Zepsonic
