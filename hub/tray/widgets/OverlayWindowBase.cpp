/*
 * Implements the overlay panel base and its host types. resized computes the title, subtitle,
 * close-button and content areas in that order, each built on the one before, then hands the
 * content area to the derived panel. close walks up to the panel's ComponentOverlayWindow and its
 * OverlayOwner, which deletes the window later unless mayBeClosed refuses.
 */
#include "OverlayWindowBase.h"

#include "PartiscopeColours.h"
#include "PartiscopeFonts.h"

#include <cmath>

namespace Quorvane
{
namespace
{
    // Halves go to the even neighbour (the default rounding mode).
    int roundHalfToEven (float value)
    {
        // With the default mode, 10.5 becomes 10 and 11.5 becomes 12.
        return (int) std::nearbyint (value);
    }
} // namespace

OverlayWindowBase::OverlayWindowBase (const std::pair<int, int>& size, int tag)
    : panelSize (size), overlayTag (tag)
{
    addAndMakeVisible (closeButton);
    closeButton.iconSize = 12.0f;
    closeButton.repaint();
    closeButton.onClick = [this]
    {
        // The derived panel hears of the click first, then close asks the host to remove the
        // window.
        closeToggled();
        close();
    };
}

OverlayWindowBase::~OverlayWindowBase()
{
    closing = true;
    masterReference.clear();
}

juce::Font OverlayWindowBase::getWindowTitleFont() const
{
    return Partiscope::Fonts::RobotoBold().withHeight (16.0f);
}

void OverlayWindowBase::close()
{
    // closing is set before any check, so it stays set even when no window or host is found or
    // mayBeClosed refuses.
    JUCE_ASSERT_MESSAGE_THREAD
    closing = true;

    auto* window = findParentComponentOfClass<ComponentOverlayWindow>();

    if (window == nullptr)
        return;

    if (auto* panel = window->getPanel(); panel != nullptr && !panel->mayBeClosed())
        return;

    if (auto* owner = window->findParentComponentOfClass<OverlayOwner>())
        owner->closeOverlay (*window);
}

void OverlayWindowBase::paint (juce::Graphics& g)
{
    g.setColour (findColour (overlayBackgroundColourId));
    g.fillRoundedRectangle (backgroundArea, 6.0f);

    if (!showTitleBar())
        return paintOverlayWindow (g, contentArea.toFloat());

    g.setFont (getWindowTitleFont());
    g.setColour (Partiscope::Colours::TextColourActive);
    g.drawText (getWindowTitle(), titleArea, juce::Justification::centred, true);

    if (const auto subtitle = getSubTitle(); subtitle.isNotEmpty())
    {
        auto font = Partiscope::Fonts::Roboto().withHeight ((float) subtitleArea.getHeight());
        font.setItalic (true);
        g.setColour (Partiscope::Colours::TextColourInactive);
        g.setFont (font);
        g.drawText (subtitle, subtitleArea, juce::Justification::centred, true);
    }

    paintOverlayWindow (g, contentArea.toFloat());
}

void OverlayWindowBase::paintOverChildren (juce::Graphics& g)
{
    if (!dimmed)
        return;

    // An alpha of 0x66 is about 40% black, laid over the whole rounded background including the
    // children.
    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x66));
    g.fillRoundedRectangle (backgroundArea, 6.0f);
}

juce::Rectangle<int> OverlayWindowBase::getCloseButtonBounds (int panelWidth, juce::Rectangle<int> title, juce::Rectangle<int> currentButton, float iconSize)
{
    // Example: if the icon edge rounds to 20, the inset is round(7.5) = 8. In a 280 px panel, x =
    // 238; with no title y = 7, and with a 16 px title at 13, y = 13 + 8 - 17 = 4.
    const auto edge = roundHalfToEven (CloseButton::getIconEdge ((float) currentButton.getWidth(), (float) currentButton.getHeight(), iconSize));
    const auto inset = juce::jmax (0, roundHalfToEven ((float) (35 - edge) * 0.5f));
    const auto y = title.isEmpty() ? 15 - inset : title.getY() + title.getHeight() / 2 - 17;
    return { panelWidth - 50 + inset, y, 35, 35 };
}

void OverlayWindowBase::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();

    if (isShowing() || isOnDesktop())
        grabKeyboardFocus();

    // Cleared first so a panel without a title bar keeps empty areas, which the close-button and
    // border steps below rely on.
    titleArea = {};
    subtitleArea = {};

    if (showTitleBar())
    {
        const auto titleHeight = (int) getWindowTitleFont().getHeight();
        const auto y = juce::jmin ((int) getWindowTitleIndentY(), h);
        // Clamped into the panel: at a height of 180, with an indent of 13 and a 16 px font, the
        // title is {15, 13, w - 30, 16}.
        titleArea = { 15, y, juce::jmax (0, w - 30), juce::jmax (0, juce::jmin (h - y, titleHeight)) };

        if (getSubTitle().isNotEmpty())
            subtitleArea = { titleArea.getX(), titleArea.getY() + (titleArea.getHeight() - 14) / 2 + 22, titleArea.getWidth(), 14 };
    }

    closeButton.setVisible (hasCloseButton());

    if (hasCloseButton())
        closeButton.setBounds (getCloseButtonBounds (w, titleArea, closeButton.getBounds(), closeButton.iconSize));

    backgroundArea = getLocalBounds().toFloat();

    auto borders = getContentBorders();

    // With the default borders and a title ending at 29, the content area starts at 18 + 29 = 47.
    if (showTitleBar())
        borders.setTop (borders.getTop() + (subtitleArea.isEmpty() ? titleArea.getBottom() : subtitleArea.getBottom()));

    contentArea = { borders.getLeft(),
                    borders.getTop(),
                    juce::jmax (0, w - borders.getLeft() - borders.getRight()),
                    juce::jmax (0, h - borders.getBottom() - borders.getTop()) };

    resizedOverlayWindow (contentArea);
}

//==============================================================================
ComponentOverlayWindow::ComponentOverlayWindow (std::unique_ptr<OverlayWindowBase> panelToShow)
    : panel (std::move (panelToShow))
{
    if (panel != nullptr)
        addAndMakeVisible (*panel);
}

void ComponentOverlayWindow::resized()
{
    if (panel != nullptr)
        panel->setBounds (getLocalBounds());
}

//==============================================================================
OverlayOwner::~OverlayOwner()
{
    for (auto* window : overlayWindows)
        window->removeComponentListener (this);

    masterReference.clear();
}

ComponentOverlayWindow& OverlayOwner::addOverlay (std::unique_ptr<ComponentOverlayWindow> window)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto* added = overlayWindows.add (window.release());
    addAndMakeVisible (added);
    added->addComponentListener (this);
    return *added;
}

void OverlayOwner::closeOverlay (ComponentOverlayWindow& window)
{
    // Weak references let the queued close do nothing if the window or the owner is deleted before
    // it runs.
    juce::WeakReference<ComponentOverlayWindow> weakWindow (&window);
    juce::WeakReference<OverlayOwner> weakOwner (this);

    juce::MessageManager::callAsync (
        [weakWindow, weakOwner]
        {
            auto* target = weakWindow.get();
            auto* owner = weakOwner.get();

            if (target == nullptr || owner == nullptr)
                return;

            target->setVisible (false);
            target->removeComponentListener (owner);
            owner->overlayWindows.removeObject (target); // shrinks its storage once less than half is used
        });
}

} // namespace Quorvane
