/*
 * Hosts the list of MIDI input rows inside a frame. The constructor builds the vertical viewport
 * around a new row holder. setBright and layOutList pass restyling and relayout on to the holder
 * and the viewport. paint draws two rounded layers whose corner radii scale with the height.
 */
#include "MidiInputSelectorComponent.h"

namespace Partiscope
{

const juce::Rectangle<float> MidiInputSelectorComponent::sketch{ 0.0f, 0.0f, 500.0f, 95.0f };

MidiInputSelectorComponent::MidiInputSelectorComponent (Quorvane::QuorvaneApp& app)
    : Quorvane::QVObject (app, 0), viewport (new MidiInputRowHolder (app, *this))
{
    addAndMakeVisible (viewport);
    viewport.setLookAndFeel (&viewportLAF);
    viewport.setUpVertical();
    // Set only after setUpVertical, so a layOutList call made while the viewport and holder are
    // still being built does nothing.
    listReady = true;
}

MidiInputSelectorComponent::~MidiInputSelectorComponent()
{
    viewport.setLookAndFeel (nullptr);
}

void MidiInputSelectorComponent::setBright (bool shouldBeBright)
{
    bright = shouldBeBright;
    getRowHolder().styleRows (bright);
    repaint();
}

void MidiInputSelectorComponent::layOutList()
{
    if (listReady)
        viewport.resized();
}

void MidiInputSelectorComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    // Example: at a height of 190 px the scale is 2, giving an 8 px outer corner radius and a 7.8
    // px inner one, inset by 2 px.
    const auto scale = bounds.getHeight() / sketch.getHeight();

    g.setColour (bright ? juce::Colour (0x0D5A9FF9) : juce::Colour (0xFF3C4044));
    g.fillRoundedRectangle (bounds, 4.0f * scale);

    const auto inner = juce::Rectangle<float> (bounds.getX() + scale,
                                               bounds.getY() + scale,
                                               juce::jmax (0.0f, bounds.getWidth() - 2.0f * scale),
                                               juce::jmax (0.0f, bounds.getHeight() - 2.0f * scale));
    g.setColour (bright ? juce::Colour (0x4082A8BD) : juce::Colour (0xFF31343A));
    g.fillRoundedRectangle (inner, 3.9f * scale);
}

void MidiInputSelectorComponent::resized()
{
    viewport.setBounds (getLocalBounds());
}

} // namespace Partiscope
