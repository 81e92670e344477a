/*
    PositionKeepingWindow: what both builds of the main window share. It keeps the window's
    screen rectangle in a "UiPersistentProperties" tree (written past its own callbacks, so
    the window is not moved by its own write), relays itself out when it lands on a display of
    another size, keeps its active state in a "UiRuntimeProperties" tree, applies an optional
    bounds constrainer and asks the running application to quit when it is closed. The main
    window of each build derives from it and points the two callbacks objects at its trees.

    Message thread only.
*/

#pragma once

#include "UiPersistentCallbacks.h"
#include "UiRuntimeCallbacks.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Zepsonic
{

class PositionKeepingWindow : public juce::DocumentWindow
{
public:
    /** A black document window with all buttons, on the desktop. The constrainer is not owned
        and may be null. */
    PositionKeepingWindow (const juce::String& title, juce::ComponentBoundsConstrainer* boundsConstrainer);

    void resized() override;
    void moved() override;
    void activeWindowStatusChanged() override;
    void closeButtonPressed() override;

    /** Forgets the application's constrainer (the application deletes it before the window). */
    void clearConstrainer() noexcept { constrainer = nullptr; }

    /** The total area of the display the window was last found on. */
    juce::Rectangle<int> getLastDisplayArea() const noexcept { return lastDisplayArea; }

protected:
    /** Stores the window's screen rectangle while it is visible and has a width. */
    void storeScreenPosition();

    Properties::UiPersistentCallbacks persistentCallbacks;
    Properties::UiRuntimeCallbacks runtimeCallbacks;

private:
    juce::ComponentBoundsConstrainer* constrainer = nullptr;
    juce::Rectangle<int> lastDisplayArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PositionKeepingWindow)
};

} // namespace Zepsonic
