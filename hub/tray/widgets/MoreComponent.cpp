/*
 * Draws and lays out the More panel itself, painting over the overlay base's frame. The
 * constructor places the input list and styles it for the current appearance. init binds the
 * merger properties and adds the on/off switch only when installed products are found; resized
 * then places both. The switch is centred under the list, and paint labels it on its right.
 */
#include "MoreComponent.h"

#include "Appearance.h"
#include "PartiscopeFonts.h"
#include "Product.h"
#include "QuorvaneApp.h"
#include "QuorvanePortNames.h"

namespace Quorvane
{
namespace
{
    // Fixed place of the input list; its bottom edge (138) also sets where the merger switch goes.
    const juce::Rectangle<int> inputSelectorBounds (17, 43, 245, 95);
}

MoreComponent::MoreComponent (QuorvaneApp& app, juce::Component& moreButtonToUse)
    : OverlayWindowBase ({ panelWidth, panelHeight }, overlayTagOfPanel),
      QVObject (app, 0),
      moreButton (moreButtonToUse),
      inputSelector (app)
{
    JUCE_ASSERT_MESSAGE_THREAD

    setWantsKeyboardFocus (true);
    setSize (panelWidth, panelHeight);
    setVisible (true);

    addAndMakeVisible (inputSelector);
    inputSelector.setBright (!StatusBar::Appearance::isDark());
}

MoreComponent::~MoreComponent() = default;

void MoreComponent::init()
{
    JUCE_ASSERT_MESSAGE_THREAD

    mergerProperties.init (getApp().appProperties.state, true, false);

    if (!getInstalledProducts().isEmpty())
    {
        // The switch is bound to the port-active value of the merger tree that mergerProperties
        // has just bound, so init must run before it.
        mergerSwitch = std::make_unique<OffOnToggleSwitch> (mergerProperties.getValueRef (MidiMergerProperties::MergerPortActiveId));
        addAndMakeVisible (*mergerSwitch);
        mergerSwitch->bright = !StatusBar::Appearance::isDark();
        mergerSwitch->repaint();
    }

    // Run again because the switch did not yet exist when setSize first laid the panel out.
    resized();
}

juce::Rectangle<int> MoreComponent::getSwitchBounds (int panelHeightToUse)
{
    const auto listBottom = inputSelectorBounds.getBottom();
    // Centres the 20 px switch in the space under the list: with a height of 180 and a list bottom
    // of 138, y = 138 + 21 - 10 = 149.
    return { 17, listBottom + (panelHeightToUse - listBottom) / 2 - 10, 87, 20 };
}

juce::Font MoreComponent::getTitleFont()
{
    return Partiscope::Fonts::RobotoMedium().withHeight (13.0f);
}

juce::Font MoreComponent::getLabelFont()
{
    auto font = Partiscope::Fonts::Roboto().withHeight (13.0f);
    font.setBold (true);
    return font;
}

void MoreComponent::mouseExit (const juce::MouseEvent& e)
{
    moreButton.mouseExit (e);
}

void MoreComponent::paint (juce::Graphics& g)
{
    const auto dark = StatusBar::Appearance::isDark();

    g.setColour (dark ? juce::Colour (0xFF171717) : juce::Colour (0xFFEEEDED));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);

    g.setColour (dark ? juce::Colours::white : juce::Colour (0xB0000000));
    g.setFont (getTitleFont());
    g.drawText ("Input Devices", juce::Rectangle<int> (17, 12, 245, 13), juce::Justification::centredLeft, true);

    if (mergerSwitch == nullptr)
        return;

    const auto switchBounds = mergerSwitch->getBounds();
    g.setFont (getLabelFont());
    // The label starts 5 px right of the switch and shares its top and height, so it stays centred
    // on it.
    g.drawText (MergerDeviceName, juce::Rectangle<int> (switchBounds.getRight() + 5, switchBounds.getY(), 200, switchBounds.getHeight()), juce::Justification::centredLeft, true);
}

void MoreComponent::resized()
{
    inputSelector.setBounds (inputSelectorBounds);

    if (mergerSwitch != nullptr)
        mergerSwitch->setBounds (getSwitchBounds (getHeight()));
}

} // namespace Quorvane
