/*
    HubSystemTraySubWindow: the small window that the popup's More button opens beside the
    popup: borderless, transparent and always on top like the popup, showing the More panel
    with the input devices to merge (and, with products installed, the merger switch).

    Owned by MoreButton (deleted by it or by its deleter). Message thread only.
*/

#pragma once

#include "QVObject.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvane
{

class HubSystemTrayWindow;
class MoreButton;

class HubSystemTraySubWindow : public juce::DocumentWindow,
                               public QVObject
{
public:
    /** The window's name, as the desktop lists it. */
    static constexpr const char* windowNameId = "Quorvane Hub Inputs";

    /** Builds the window with its panel, neither placed nor shown yet. */
    HubSystemTraySubWindow (QuorvaneApp& app, MoreButton& button);
    ~HubSystemTraySubWindow() override;

    /** A temporary window like the popup. */
    int getDesktopWindowStyleFlags() const override;

    /** Lays out the panel and keeps the window's shape with it. */
    void resized() override;

    /** Gives the window its panel's size, beside the popup and level with the More button. */
    void placeBesidePopup();

    /** The More button's y inside the popup's content when this window was built. */
    const int buttonY;

    HubSystemTrayWindow* const trayWindow;

private:
    JUCE_DECLARE_NON_COPYABLE (HubSystemTraySubWindow)
};

} // namespace Quorvane
