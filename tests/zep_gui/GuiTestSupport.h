#pragma once

// Helpers of the base library's user-interface tests: rendering a component into an image and
// reading its pixels, solid test pictures, and a window to put components on the desktop.

#include <juce_gui_basics/juce_gui_basics.h>

namespace guitest
{

/** The component painted into an image of its own size, children included. */
juce::Image render (juce::Component& component);

/** A picture of one colour. */
juce::Image solidImage (juce::Colour colour, int width = 10, int height = 10);

/** A drawable rectangle of one colour filling a width x height area. */
std::unique_ptr<juce::Drawable> solidDrawable (juce::Colour colour, float width = 10.0f, float height = 10.0f);

/** True when the colours' channels differ by at most tolerance. */
bool near (juce::Colour actual, juce::Colour expected, int tolerance = 3);

/** Counts the pixels of image within tolerance of colour. */
int countPixels (const juce::Image& image, juce::Colour colour, int tolerance = 3);

/** A mouse event on component with the given buttons held, for calling a handler directly. */
juce::MouseEvent mouseEventOn (juce::Component& component, juce::ModifierKeys buttons);

/** Moves the pointer, and the pointer events of the component's window, to a position local
    to component: hovering is judged from both. */
void movePointerTo (juce::Component& component, juce::Point<int> localPosition);

/** A left click (press and release) through the peer of component's window. */
void clickAt (juce::Component& component, juce::Point<int> localPosition);

/** Has JUCE read the window events that wait in its X connection's queue. JUCE reads the
    connection only when its socket has data, but a request that waits for a reply (taking the
    focus is one) reads the events that came before the reply into the queue, where they wait
    for the next event to arrive: a window's own late focus-in takes the keyboard focus back
    from whichever of its children holds it by then. */
void readQueuedWindowEvents();

/** A window on the desktop holding content (not owned), shown at once. */
class TestWindow : public juce::DocumentWindow
{
public:
    TestWindow (juce::Component& content, int width, int height);
    ~TestWindow() override;

    /** Pumps the message loop until the windowing system has shown and activated the window,
        then has JUCE read the window events already received, so that none arrives late. */
    bool waitUntilShowing();

    void closeButtonPressed() override {}
};

} // namespace guitest
