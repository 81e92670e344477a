/*
    ZepMainWindow: the main window of an application built on ZepApp. It keeps its screen
    rectangle in the persistent tree's "UiPersistentProperties" child (so the next start puts
    it back there) and its active state in the runtime tree's "UiRuntimeProperties" child.
    Closing it quits the application.

    Owned by the ZepApp; message thread only.
*/

#pragma once

#include "UiPersistentCallbacks.h"
#include "UiRuntimeCallbacks.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Zepsonic
{

class ZepApp;

class ZepMainWindow : public juce::DocumentWindow
{
public:
    /** Builds the window around content (owned from then on), places it at the stored
        rectangle (repairing it first when unusable) and shows it. The constrainer is not
        owned and may be null. */
    ZepMainWindow (ZepApp& application,
                   const juce::String& title,
                   std::unique_ptr<juce::Component> content,
                   juce::ValueTree runtimeTree,
                   juce::ValueTree persistentTree,
                   juce::Point<int> defaultSize,
                   juce::ComponentBoundsConstrainer* boundsConstrainer);

    ~ZepMainWindow() override;

    void resized() override;
    void moved() override;
    void activeWindowStatusChanged() override;
    void closeButtonPressed() override;

    /** The application that owns the window. */
    ZepApp& getApplication() const noexcept { return app; }

    /** Forgets the application's constrainer (the application deletes it before the window). */
    void clearConstrainer() noexcept { constrainer = nullptr; }

    /** The total area of the display the window was last found on. */
    juce::Rectangle<int> getLastDisplayArea() const noexcept { return lastDisplayArea; }

    /** The rectangle of the given size centred in the primary display's user area (at the
        origin without a display). */
    static juce::Rectangle<int> getDefaultPosition (juce::Point<int> defaultSize);

private:
    void repairStoredPosition (juce::Point<int> defaultSize);
    void storeScreenPosition();

    ZepApp& app;
    Properties::UiPersistentCallbacks uiPersistentCallbacks;
    Properties::UiRuntimeCallbacks uiRuntimeCallbacks;
    juce::ComponentBoundsConstrainer* constrainer = nullptr;
    juce::Rectangle<int> lastDisplayArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZepMainWindow)
};

} // namespace Zepsonic
