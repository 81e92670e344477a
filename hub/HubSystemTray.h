#pragma once

// The hub's status-bar item: for now only the icon, until the tray user interface with its
// popup takes this place. Owned by QuorvaneServer, built first and destroyed last among its
// parts. Message thread only.

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

namespace Quorvane
{
class QuorvaneApp;

class HubSystemTray
{
public:
    explicit HubSystemTray (QuorvaneApp& app);
    ~HubSystemTray();

    /** Whether the icon is on the desktop: only where a display exists to show it on. */
    bool isShowingIcon() const noexcept { return icon != nullptr; }

    /** The icon image: drawn in code, so the hub carries no image file. */
    static juce::Image createIconImage();

private:
    static bool isDisplayAvailable();

    QuorvaneApp& app;

    // A system-tray component goes onto the desktop as soon as it is built, so it is built
    // only where there is a desktop.
    std::unique_ptr<juce::SystemTrayIconComponent> icon;

    JUCE_DECLARE_NON_COPYABLE (HubSystemTray)
};

} // namespace Quorvane
