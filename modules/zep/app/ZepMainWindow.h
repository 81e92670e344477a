/*
    ZepMainWindow: the main window of an application built on ZepApp. It keeps its screen
    rectangle in the persistent tree's "UiPersistentProperties" child (so the next start puts
    it back there) and its active state in the runtime tree's "UiRuntimeProperties" child.
    Closing it quits the application.

    Owned by the ZepApp; message thread only.
*/

#pragma once

#include "PositionKeepingWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Zepsonic
{

class ZepApp;

class ZepMainWindow : public PositionKeepingWindow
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

    /** The application that owns the window. */
    ZepApp& getApplication() const noexcept { return app; }

    /** The rectangle of the given size centred in the primary display's user area (at the
        origin without a display). */
    static juce::Rectangle<int> getDefaultPosition (juce::Point<int> defaultSize);

private:
    void repairStoredPosition (juce::Point<int> defaultSize);

    ZepApp& app;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZepMainWindow)
};

} // namespace Zepsonic
