/*
 * Builds the main window from two property trees: its rectangle is read from and written to the
 * persistent tree, and its active state goes into the runtime tree. Before the window reads its
 * stored rectangle, an unusable one is replaced with a default centred in the primary display's
 * user area. Then the content is attached and the window is placed and shown.
 */
#include "ZepMainWindow.h"

#include "WindowPlacement.h"

namespace Zepsonic
{

using Properties::UiPersistentProperties;
using Properties::UiRuntimeProperties;

ZepMainWindow::ZepMainWindow (ZepApp& application,
                              const juce::String& title,
                              std::unique_ptr<juce::Component> content,
                              juce::ValueTree runtimeTree,
                              juce::ValueTree persistentTree,
                              juce::Point<int> defaultSize,
                              juce::ComponentBoundsConstrainer* boundsConstrainer)
    : PositionKeepingWindow (title, boundsConstrainer),
      app (application)
{
    JUCE_ASSERT_MESSAGE_THREAD

    persistentCallbacks.init (persistentTree, true, false);
    // Set before the repair, so a later stored change moves the window; an unusable rectangle is
    // ignored rather than applied.
    persistentCallbacks.onWindowPosition = [this] (const juce::Rectangle<int>& position)
    {
        // A rectangle that would not do at start would shrink the window to nothing.
        if (!WindowPlacement::needsRepair (position))
            setBounds (position);
    };

    // Must precede the setBounds below. For example, a stored width of 0 with a default of 600 by
    // 400 in user area (0, 25, 1440, 875) becomes x = 0 - 300 + 720 = 420, y = 25 - 200 + 437 =
    // 262.
    repairStoredPosition (defaultSize);

    runtimeCallbacks.init (runtimeTree, true, false);
    runtimeCallbacks.setValue<bool> (isActiveWindow(), UiRuntimeProperties::IsActiveWindowId, false);

    setUsingNativeTitleBar (true);
    setContentOwned (content.release(), true);

    // Comes after setContentOwned, so the stored rectangle replaces any size taken from the
    // content.
    setBounds (persistentCallbacks.getWindowPosition());
    setResizable (true, true);
    setVisible (true);
    toFront (true);
}

// The two callbacks objects stop listening as members; the base then deletes the content.
ZepMainWindow::~ZepMainWindow() = default;

juce::Rectangle<int> ZepMainWindow::getDefaultPosition (juce::Point<int> defaultSize)
{
    // Queries the desktop, so it needs the message thread.
    return WindowPlacement::mainWindowDefaultBounds (WindowPlacement::getPrimaryDisplayAreas(), defaultSize.x, defaultSize.y);
}

void ZepMainWindow::repairStoredPosition (juce::Point<int> defaultSize)
{
    if (!WindowPlacement::needsRepair (persistentCallbacks.getWindowPosition()))
        return;

    persistentCallbacks.setWindowPosition (getDefaultPosition (defaultSize), false);
}

} // namespace Zepsonic
