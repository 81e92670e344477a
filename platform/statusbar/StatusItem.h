/*
    StatusItem: the program's item in the desktop's status bar (the system tray on Linux),
    shown with an icon and reporting every mouse-down on it (left or right button). The icon is
    a small window of the layer's own that docks into the tray as an XEmbed client of the
    freedesktop system-tray protocol, asking for iconSize square (logical pixels: that times the
    display's scale in the screen's pixels) before it docks: it goes up where a display exists
    and whenever a tray host is there to take it in, including a host that starts after the
    program or restarts; it comes down while no host runs. Its window carries the program's
    name and class, as its other windows do, and its process id, which hosts read to name, sort
    and filter their items. Without a display the program simply has no item.

    Owned by the status-bar user interface; message thread only.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace StatusBar
{

class StatusItem
{
public:
    /** The icon's size on the status bar, in logical pixels (points on macOS). */
    static constexpr int iconSize = 20;

    /** Puts the item up, where a display exists; onMouseDown runs for every mouse-down on it. */
    explicit StatusItem (std::function<void (const juce::MouseEvent&)> onMouseDown);
    ~StatusItem();

    /** Shows image as the icon (as colour image and template image); an invalid image takes
        the item off the status bar, as JUCE does. */
    void setIconImage (const juce::Image& image);

    /** Whether the item is on the desktop. */
    bool isShowing() const;

    /** Where the item stands on the screen now, as its host has put it, in logical pixels as
        JUCE's screen coordinates are (covering each of the screen's pixels that it takes at a
        fractional scale); empty when it is not shown. */
    juce::Rectangle<int> getScreenBounds() const;

private:
    class Icon;
    class Docking;

    std::unique_ptr<Icon> icon;
    std::unique_ptr<Docking> docking;

    JUCE_DECLARE_NON_COPYABLE (StatusItem)
};

} // namespace StatusBar
