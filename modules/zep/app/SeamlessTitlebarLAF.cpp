/*
 * Draws a main window's title bar as one scaled picture with a single working close button. The
 * look-and-feel holds the picture and a shared pair of drawings. Every button it creates copies
 * that pair, so setTitleButtonDrawables reaches only buttons created afterwards. The document
 * window still gets all three buttons, but only the close button stays visible and enabled and is
 * placed.
 */
#include "SeamlessTitlebarLAF.h"

namespace Zepsonic
{

const juce::StringArray SeamlessTitlebarLAF::TitleButton::description{ "Close", "Minimize", "Maximize" };

SeamlessTitlebarLAF::SeamlessTitlebarLAF() = default;

SeamlessTitlebarLAF::~SeamlessTitlebarLAF()
{
    titleButtonDrawables[1].reset();
    titleButtonDrawables[0].reset();
}

void SeamlessTitlebarLAF::setTitleBarImage (const juce::Image& image)
{
    titleBarImage = image;
}

void SeamlessTitlebarLAF::setTitleButtonDrawables (int buttonIndex,
                                                   std::unique_ptr<juce::Drawable> normal,
                                                   std::unique_ptr<juce::Drawable> highlighted)
{
    if (buttonIndex != closeButtonIndex)
        return;

    // Each unique_ptr becomes a shared_ptr here; buttons that hold the old drawings keep them
    // alive until those buttons are deleted.
    titleButtonDrawables[0] = std::move (normal);
    titleButtonDrawables[1] = std::move (highlighted);
}

void SeamlessTitlebarLAF::drawDocumentWindowTitleBar (juce::DocumentWindow&,
                                                      juce::Graphics& g,
                                                      int w,
                                                      int h,
                                                      int,
                                                      int,
                                                      const juce::Image*,
                                                      bool)
{
    if (titleBarImage.isNull() || titleBarImage.getWidth() < 3)
        return;

    // The scaled picture may be larger than the title bar: keep it inside.
    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (0, 0, w, h);
    // fillDestination scales the picture to cover the whole bar, keeping its proportions, centred
    // across and pinned to the top. Example: a 200 by 40 picture in a 300 by 30 bar is scaled by
    // 1.5 to 300 by 60, and its lower 30 rows are clipped.
    g.drawImageWithin (titleBarImage,
                       0,
                       0,
                       w,
                       h,
                       juce::RectanglePlacement::xMid | juce::RectanglePlacement::yTop | juce::RectanglePlacement::fillDestination);
}

juce::Button* SeamlessTitlebarLAF::createDocumentWindowButton (int buttonType)
{
    // Close maps to 0 and minimise to 1; maximise, and any other type, falls to 2.
    const auto nameIndex = buttonType == juce::DocumentWindow::closeButton      ? 0
                           : buttonType == juce::DocumentWindow::minimiseButton ? 1
                                                                                : 2;

    auto* button = new TitleButton (TitleButton::description[nameIndex], titleButtonDrawables, buttonType);

    if (buttonType != juce::DocumentWindow::closeButton)
    {
        button->setEnabled (false);
        button->setVisible (false);
    }

    return button;
}

void SeamlessTitlebarLAF::positionDocumentWindowButtons (juce::DocumentWindow&,
                                                         int titleBarX,
                                                         int titleBarY,
                                                         int titleBarW,
                                                         int titleBarH,
                                                         juce::Button*,
                                                         juce::Button*,
                                                         juce::Button* closeButton,
                                                         bool)
{
    if (closeButton == nullptr)
        return;

    const auto margin = juce::jmin (5, titleBarW);
    const auto marginTop = juce::jmin (5, titleBarH);
    // The side depends on the width only. Example: a bar at (0, 0), 400 wide and 30 high, gives
    // margin 5, side 18 and a close button at (377, 5, 18, 18).
    const auto side = juce::jmin (titleBarW - margin, 18);

    closeButton->setBounds (titleBarX + titleBarW - margin - side, titleBarY + marginTop, side, side);
}

SeamlessTitlebarLAF::TitleButton::TitleButton (const juce::String& name, Drawings drawingsToUse, int buttonTypeToUse)
    : juce::Button (name),
      drawables (std::move (drawingsToUse)),
      buttonType (buttonTypeToUse)
{
}

void SeamlessTitlebarLAF::TitleButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    // The down state is not used, so pressing shows no extra change; a null drawing leaves the
    // button blank.
    const auto& drawable = drawables[shouldDrawButtonAsHighlighted ? 1 : 0];

    if (drawable == nullptr)
        return;

    // centred scales the drawing up or down to fit the button, keeping its proportions, then
    // centres it.
    drawable->drawWithin (g, getLocalBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
}

} // namespace Zepsonic
