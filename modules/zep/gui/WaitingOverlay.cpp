#include "WaitingOverlay.h"

namespace Zepsonic
{
namespace
{
    // Every drawing shares one 121.5 x 121.5 view box centred on (60.75, 60.75), so that the
    // rings turn about the centre of the square they are fitted into.
    juce::String svgOf (const juce::String& content)
    {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"121.5\" height=\"121.5\" viewBox=\"0 0 121.5 121.5\">" + content + "</svg>";
    }

    juce::String arc (const juce::String& pathData, const juce::String& colour)
    {
        return svgOf ("<path d=\"" + pathData + "\" fill=\"none\" stroke=\"" + colour + "\" stroke-width=\"5\" stroke-linecap=\"round\"/>");
    }

    // Outer: radius 47 from the upper left over the top to the lower right.
    const juce::String outerRingSvg = arc ("M 27.52 27.52 A 47 47 0 0 1 93.98 93.98", "#7F7F7F");
    // Middle: radius 39, the lower half.
    const juce::String middleRingSvg = arc ("M 21.75 60.75 A 39 39 0 0 0 99.75 60.75", "#545454");
    // Inner: radius 30 from the lower left over the left side to the upper right.
    const juce::String innerRingSvg = arc ("M 39.54 81.96 A 30 30 0 0 1 81.96 39.54", "#353535");
    // The mark: a bold Z about 45 units wide, inside the inner ring.
    const juce::String logoSvg = svgOf ("<path d=\"M 38.25 42.75 H 83.25 V 50.25 L 50.75 71.25 H 83.25 V 78.75 H 38.25 V 71.25 "
                                        "L 70.75 50.25 H 38.25 Z\" fill=\"#DDDDDD\"/>");

    std::unique_ptr<juce::Drawable> drawableFromSvg (const juce::String& svg)
    {
        if (auto xml = juce::XmlDocument::parse (svg))
            return juce::Drawable::createFromSVG (*xml);

        return nullptr;
    }

    constexpr float fullTurn = 6.2831855f;
    const juce::Rectangle<float> viewBox (0.0f, 0.0f, 121.5f, 121.5f);
} // namespace

WaitingOverlay::WaitingOverlay()
    : logo (drawableFromSvg (logoSvg)),
      rings{ { drawableFromSvg (outerRingSvg), drawableFromSvg (middleRingSvg), drawableFromSvg (innerRingSvg) } }
{
    selfReference = this;
}

WaitingOverlay::~WaitingOverlay()
{
    stopTimer();
    masterReference.clear();
}

void WaitingOverlay::show (const juce::String& textToShow, bool dimBackgroundToUse)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        applyShow (textToShow, dimBackgroundToUse);
        return;
    }

    juce::MessageManager::callAsync ([weak = selfReference, textToShow, dimBackgroundToUse]
                                     {
                                         if (auto* self = weak.get())
                                             self->applyShow (textToShow, dimBackgroundToUse); });
}

void WaitingOverlay::hide()
{
    juce::MessageManager::callAsync ([weak = selfReference]
                                     {
                                         if (auto* self = weak.get())
                                             self->applyHide(); });
}

void WaitingOverlay::applyShow (const juce::String& textToShow, bool dimBackgroundToUse)
{
    JUCE_ASSERT_MESSAGE_THREAD
    text = textToShow;
    dimBackground = dimBackgroundToUse;
    startTimer (tickIntervalMs);
    setVisible (true);
}

void WaitingOverlay::applyHide()
{
    JUCE_ASSERT_MESSAGE_THREAD
    text.clear();
    setVisible (false);
    stopTimer();
}

void WaitingOverlay::setLogo (std::unique_ptr<juce::Drawable> newLogo)
{
    JUCE_ASSERT_MESSAGE_THREAD
    logo = std::move (newLogo);
}

void WaitingOverlay::advance()
{
    for (size_t ring = 0; ring < numRings; ++ring)
    {
        auto& speed = speeds[ring];
        speed += speedIncrement;

        if (speed > speedRanges[ring].getEnd())
            speed = speedRanges[ring].getStart();

        auto& angle = angles[ring];

        // The outer ring turns counter-clockwise, the other two clockwise.
        if (ring == 0)
        {
            angle -= speed;

            if (angle < 0.0f)
                angle = fullTurn;
        }
        else
        {
            angle += speed;

            if (angle > fullTurn)
                angle = 0.0f;
        }
    }
}

void WaitingOverlay::timerCallback()
{
    advance();
    repaint();
}

WaitingOverlay::Layout WaitingOverlay::computeLayout (int width, int height)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);
    const auto size = juce::jmin (juce::jmin (w, h) - 20.0f, 110.0f);

    Layout layout;
    layout.square = { w / 2.0f - size / 2.0f, h / 2.0f - size / 2.0f, size, size };
    layout.textHeight = juce::jmin (h * 0.08f, 16.0f);

    const auto textTop = static_cast<int> (juce::jmin (h - layout.textHeight, layout.square.getBottom() + layout.textHeight));
    layout.textArea = { 0, textTop, width, height };
    return layout;
}

void WaitingOverlay::paint (juce::Graphics& g)
{
    if (dimBackground)
    {
        g.fillAll (lightDimming);
        g.fillAll (darkDimming);
    }

    g.setColour (juce::Colour (0xffffffff));

    const auto layout = computeLayout (getWidth(), getHeight());
    const auto centre = getLocalBounds().toFloat().getCentre();

    // The shared view box is fitted, not each drawing's own bounds: an arc's bounds are not
    // centred on the rings' centre, and fitting them would scale and shift every ring apart.
    const auto toSquare = juce::RectanglePlacement (juce::RectanglePlacement::centred).getTransformToFit (viewBox, layout.square);

    if (logo != nullptr)
        logo->draw (g, 1.0f, toSquare);

    for (size_t ring = 0; ring < numRings; ++ring)
    {
        if (rings[ring] == nullptr)
            continue;

        rings[ring]->draw (g, 1.0f, toSquare.rotated (angles[ring], centre.x, centre.y));
    }

    g.setFont (juce::Font (layout.textHeight));
    g.drawText (text, layout.textArea, juce::Justification::centredTop, true);
}

} // namespace Zepsonic
