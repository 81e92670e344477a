/*
 * Paints a fixed licence sentence with a drawn underline and changes the cursor while the pointer
 * is over it. A mouse-up is passed to an optional callback.
 */
#include "installer/pages/ClickableLicenseDisclaimer.h"

#include "installer/pages/InstallerFonts.h"

ClickableLicenseDisclaimer::ClickableLicenseDisclaimer (const juce::String& appName, std::function<void()> onClickToUse)
    : onClick (std::move (onClickToUse)),
      text ("You must agree to the Licenses terms and conditions before you can install " + appName + ".")
{
}

void ClickableLicenseDisclaimer::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();

    g.setColour (juce::Colour (textColour));
    g.setFont (InstallerFonts::installerLightFont().withHeight (15.0f));
    g.drawMultiLineText (text, 0, 13, getWidth(), juce::Justification::topLeft, 0.0f);

    // Underlines "Licenses terms and conditions" on the first line.
    g.drawLine (0.33f * w, 0.41f * h, 0.79f * w, 0.41f * h, 1.0f);
}

void ClickableLicenseDisclaimer::mouseEnter (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ClickableLicenseDisclaimer::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::NormalCursor);
}

void ClickableLicenseDisclaimer::mouseUp (const juce::MouseEvent&)
{
    // Any mouse-up this component receives fires the callback, including one released outside it
    // after a press inside.
    if (onClick != nullptr)
        onClick();
}
