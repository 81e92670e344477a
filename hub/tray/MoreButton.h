/*
    MoreButton: the popup's second button. Clicking it does nothing; hovering it opens the More
    sub-window at once beside the popup, and once the pointer has left the button a deleter
    looks every 100 ms and deletes the sub-window at the first look that finds the pointer
    outside it. It owns the sub-window, so the sub-window goes with the popup.

    Owned by SystemTrayContent. Message thread only.
*/

#pragma once

#include "HubSystemTraySubWindow.h"
#include "QVObject.h"
#include "SubWindowDeleter.h"

#include <array>

namespace Quorvane
{

class HubSystemTrayWindow;

class MoreButton : public juce::Button,
                   public QVObject
{
public:
    MoreButton (QuorvaneApp& app, HubSystemTrayWindow& trayWindow);
    ~MoreButton() override;

    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** The chevron's box for a button area: at the area's right, 15 pixels wide at most. */
    static juce::Rectangle<float> getChevronBox (juce::Rectangle<float> area) noexcept;

    HubSystemTrayWindow* const trayWindow;

    /** Index 2 * dark + highlighted: light, light highlighted, dark, dark highlighted. */
    std::array<std::unique_ptr<juce::Drawable>, 4> chevrons;

    std::unique_ptr<HubSystemTraySubWindow> subWindow;
    std::unique_ptr<SubWindowDeleter> subWindowDeleter;

private:
    JUCE_DECLARE_NON_COPYABLE (MoreButton)
};

} // namespace Quorvane
