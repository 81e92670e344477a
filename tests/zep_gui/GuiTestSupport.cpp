/*
 * Helpers for GUI tests: component snapshots, solid images and drawables, colour comparison within
 * a per-channel tolerance, synthetic mouse events, mouse input routed through a window's native
 * peer, and a bare test window. The pointer helpers reach a component only through its peer. The
 * component must therefore be on screen in a window such as TestWindow, and waitUntilShowing
 * should succeed before any input is sent. TestWindow shows a component owned by the caller and
 * releases it on destruction.
 */
#include "GuiTestSupport.h"

#include "TestSupport.h"

namespace guitest
{

juce::Image render (juce::Component& component)
{
    // Passing true includes child components, and scale 1 gives one pixel per component unit.
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

juce::Image solidImage (juce::Colour colour, int width, int height)
{
    // The image starts cleared to transparent, and clear then fills all of it with the colour,
    // alpha included.
    juce::Image image (juce::Image::ARGB, width, height, true);
    image.clear (image.getBounds(), colour);
    return image;
}

std::unique_ptr<juce::Drawable> solidDrawable (juce::Colour colour, float width, float height)
{
    auto rectangle = std::make_unique<juce::DrawableRectangle>();
    rectangle->setRectangle (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, width, height)));
    rectangle->setFill (colour);
    // A zero stroke leaves only the fill, so the edges keep the exact colour.
    rectangle->setStrokeThickness (0.0f);
    return rectangle;
}

bool near (juce::Colour actual, juce::Colour expected, int tolerance)
{
    // Alpha is compared too, so a half-transparent pixel is not near the opaque form of its
    // colour.
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance && std::abs (actual.getAlpha() - expected.getAlpha()) <= tolerance;
}

int countPixels (const juce::Image& image, juce::Colour colour, int tolerance)
{
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (near (image.getPixelAt (x, y), colour, tolerance))
                ++count;

    return count;
}

juce::MouseEvent mouseEventOn (juce::Component& component, juce::ModifierKeys buttons)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // Both positions are the origin and the click count is 1; nothing is dispatched here, so the
    // caller passes the event on itself.
    return juce::MouseEvent (source, {}, buttons,
                             juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY,
                             &component, &component, now, {}, now, 1, false);
}

namespace
{
    void sendThroughPeer (juce::Component& component, juce::Point<int> localPosition, juce::ModifierKeys buttons)
    {
        auto* peer = component.getPeer();
        // A component that is not on screen has no peer: debug builds stop here, and other builds
        // send nothing.
        jassert (peer != nullptr);

        if (peer == nullptr)
            return;

        // The peer expects a position in its top-level component's coordinates, so for a component
        // at (10, 10) in the window, local (5, 5) becomes (15, 15).
        const auto inPeer = peer->getComponent().getLocalPoint (&component, localPosition).toFloat();
        // Going through the peer makes JUCE do its own hit testing and enter and exit handling, as
        // it does for real input.
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, inPeer, buttons,
                                juce::MouseInputSource::defaultPressure,
                                juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    }
} // namespace

void movePointerTo (juce::Component& component, juce::Point<int> localPosition)
{
    // The system pointer moves too, so code that asks the desktop for the mouse position agrees
    // with the event.
    juce::Desktop::setMousePosition (component.localPointToGlobal (localPosition));
    sendThroughPeer (component, localPosition, {});
}

void clickAt (juce::Component& component, juce::Point<int> localPosition)
{
    // A move with no buttons first puts the pointer over the component; a press and then a release
    // with no buttons make up one click.
    sendThroughPeer (component, localPosition, {});
    sendThroughPeer (component, localPosition, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    sendThroughPeer (component, localPosition, {});
}

bool TestWindow::waitUntilShowing()
{
    // The window counts as up only once it shows, has a peer and is active, so it can hold
    // keyboard focus.
    const auto shown = quorvanetest::runMessageLoopUntil ([this]
                                                          { return isShowing() && getPeer() != nullptr && isActiveWindow(); });
    // Queued window events are read whether or not the wait succeeded; the result reports only the
    // wait.
    readQueuedWindowEvents();
    return shown;
}

TestWindow::TestWindow (juce::Component& content, int width, int height)
    : juce::DocumentWindow ("Test", juce::Colours::black, 0)
{
    setUsingNativeTitleBar (false);
    setTitleBarHeight (0);
    // The window does not own the content, and false stops it from resizing to fit the content, so
    // centreWithSize decides the size.
    setContentNonOwned (&content, false);
    centreWithSize (width, height);
    setVisible (true);
}

TestWindow::~TestWindow()
{
    // The content is detached before the window goes, so the caller's component is left to its
    // owner.
    clearContentComponent();
}

} // namespace guitest
