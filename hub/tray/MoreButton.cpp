/*
 * Draws the popup's "More" tray button with a chevron picked from four embedded drawings by dark
 * mode and hover. Hovering opens the More sub-window beside the popup. Leaving hands the window to
 * a timed deleter, and re-entering cancels that deleter before deciding whether to build a new
 * window. The destructor drops the deleter before the window it refers to.
 */
#include "MoreButton.h"

#include "Appearance.h"
#include "PaintTrayButton.h"
#include "HubSystemTrayWindow.h"
#include "HubTrayImages.h"

namespace Quorvane
{
namespace
{
    std::unique_ptr<juce::Drawable> makeDrawable (const char* data, int size)
    {
        // A null result leaves that chevron slot empty, and paintButton then draws no chevron.
        return juce::Drawable::createFromImageData (data, (size_t) size);
    }
} // namespace

MoreButton::MoreButton (QuorvaneApp& app, HubSystemTrayWindow& window)
    : juce::Button ("More"),
      QVObject (app, 0),
      trayWindow (&window)
{
    JUCE_ASSERT_MESSAGE_THREAD

    chevrons = { makeDrawable (BinaryData::moreArrow_svg, BinaryData::moreArrow_svgSize),
                 makeDrawable (BinaryData::moreArrowOver_svg, BinaryData::moreArrowOver_svgSize),
                 makeDrawable (BinaryData::moreArrowDark_svg, BinaryData::moreArrowDark_svgSize),
                 makeDrawable (BinaryData::moreArrowDarkOver_svg, BinaryData::moreArrowDarkOver_svgSize) };
}

MoreButton::~MoreButton()
{
    JUCE_ASSERT_MESSAGE_THREAD
    subWindowDeleter.reset();
    subWindow.reset();
}

void MoreButton::mouseEnter (const juce::MouseEvent& event)
{
    juce::Button::mouseEnter (event);
    // Cancels any pending deletion, keeping a window that is still shown.
    subWindowDeleter.reset();

    // A visible window is kept, while a hidden or missing one is replaced.
    if (subWindow != nullptr && subWindow->isVisible())
        return;

    auto newSubWindow = std::make_unique<HubSystemTraySubWindow> (getApp(), *this);
    newSubWindow->placeBesidePopup();
    newSubWindow->setFocusContainerType (juce::Component::FocusContainerType::focusContainer);

    // Like the popup, shown only once placed.
    HubSystemTrayWindow::showAsTrayWindow (*newSubWindow);
    // Any previous window is destroyed by this assignment, after the new one already shows.
    subWindow = std::move (newSubWindow);
}

void MoreButton::mouseExit (const juce::MouseEvent& event)
{
    juce::Button::mouseExit (event);

    if (subWindow == nullptr)
        return;

    // Replaces any earlier deleter, restarting the delay.
    subWindowDeleter = std::make_unique<SubWindowDeleter> (subWindow);
    subWindowDeleter->startTimer (SubWindowDeleter::intervalMs);
}

juce::Rectangle<float> MoreButton::getChevronBox (juce::Rectangle<float> area) noexcept
{
    // Right-aligned, at most 15 wide, with a fixed top of 7 and the area's height less 12, floored
    // at 0. For example, a 200 by 30 area at x 0 gives (185, 7, 15, 18).
    const auto width = juce::jmin (area.getWidth(), 15.0f);
    return { area.getRight() - width, 7.0f, width, juce::jmax (0.0f, area.getHeight() - 12.0f) };
}

void MoreButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const auto area = getTrayButtonArea (getLocalBounds().toFloat());
    PaintTrayButton (g, area, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown, "More");

    const auto dark = StatusBar::Appearance::isDark();
    // Index 2 times dark plus highlighted: 0 light, 1 light hover, 2 dark, 3 dark hover, matching
    // the order in which the constructor fills the slots.
    auto& chevron = chevrons[(size_t) (2 * (dark ? 1 : 0) + (shouldDrawButtonAsHighlighted ? 1 : 0))];

    if (chevron == nullptr)
        return;

    chevron->drawWithin (g, getChevronBox (area), juce::RectanglePlacement::centred, 1.0f);
}

} // namespace Quorvane
