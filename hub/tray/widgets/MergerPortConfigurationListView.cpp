/*
 * Shows the merger on/off switch and its label. init builds the switch on the persisted active
 * flag, resized places it with getSwitchBounds, and paint draws the label above the stored switch
 * bounds. Both paint and resized do nothing until init has run.
 */
#include "MergerPortConfigurationListView.h"

#include "Appearance.h"
#include "PartiscopeFonts.h"
#include "QuorvaneApp.h"
#include "QuorvanePortNames.h"

namespace Quorvane
{
namespace
{
    // A reference to the port name, so the label always reads that name.
    const juce::String& mergerLabel = MergerDeviceName;
}

MergerPortConfigurationListView::MergerPortConfigurationListView (QuorvaneApp& app)
    : QVObject (app, 0)
{
}

MergerPortConfigurationListView::~MergerPortConfigurationListView() = default;

void MergerPortConfigurationListView::init()
{
    JUCE_ASSERT_MESSAGE_THREAD

    mergerProperties.init (getApp().appProperties.state, true, false);
    // The switch follows a Value on this property, so toggling it writes the property directly.
    const auto active = mergerProperties.getValueRef (MidiMergerProperties::MergerPortActiveId);

    mergerSwitch = std::make_unique<OffOnToggleSwitch> (active);
    addAndMakeVisible (*mergerSwitch);
    // The look is set once from the current appearance; nothing in this view changes it later.
    mergerSwitch->bright = !StatusBar::Appearance::isDark();
    mergerSwitch->repaint();

    // The view may already have its size when init runs, so laying out here places the switch at
    // once.
    resized();
}

juce::Rectangle<int> MergerPortConfigurationListView::getSwitchBounds (int viewWidth, int viewHeight)
{
    // 43 is half the switch width, rounded down. Example: a 300 by 200 view gives {107, 100, 87,
    // 20}.
    return { viewWidth / 2 - 43, viewHeight / 2, switchWidth, switchHeight };
}

juce::Rectangle<int> MergerPortConfigurationListView::getLabelBounds (int viewWidth, int switchTop)
{
    // 30 is one and a half switch heights.
    return { 2, switchTop - 30, juce::jmax (0, viewWidth - 4), 20 };
}

juce::Font MergerPortConfigurationListView::getLabelFont()
{
    auto font = Partiscope::Fonts::Roboto();
    font.setHeight (13.0f);
    font.setBold (true);
    return font;
}

juce::Colour MergerPortConfigurationListView::getLabelColour (bool dark)
{
    // Translucent black, used for the light appearance.
    return dark ? juce::Colours::white : juce::Colour (0xB0000000);
}

void MergerPortConfigurationListView::paint (juce::Graphics& g)
{
    if (mergerSwitch == nullptr)
        return;

    g.setFont (getLabelFont());
    g.setColour (getLabelColour (StatusBar::Appearance::isDark()));
    g.drawText (mergerLabel, getLabelBounds (getWidth(), switchBounds.getY()), juce::Justification::centred, true);
}

void MergerPortConfigurationListView::resized()
{
    if (mergerSwitch == nullptr)
        return;

    switchBounds = getSwitchBounds (getWidth(), getHeight());
    mergerSwitch->setBounds (switchBounds);
}

} // namespace Quorvane
