/*
    OverlayWindowBase: base of the shared user interface's overlay panels. It frames a panel
    with a rounded background, a title, an optional subtitle and a close button, lays out a
    content area inside fixed borders and hands its drawing and layout to the derived panel.
    It also answers the questions an overlay host asks. A host is an OverlayOwner holding
    ComponentOverlayWindow objects, each with one panel; close() asks the nearest host to close
    the panel's window.

    Owned by its parent (a window, or a host's overlay window). Message thread only.
*/

#pragma once

#include "CloseButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <utility>

namespace Quorvane
{

class OverlayWindowBase : public juce::Component,
                          public juce::ComponentListener
{
public:
    enum ColourIds
    {
        overlayBackgroundColourId = 0x20001000,
    };

    /** Where a host places the panel; the base answers all zero. */
    struct Anchor
    {
        juce::Point<int> position;
        int edge = 0;
    };

    /** Stores the size and tag for a host and builds the close button. */
    OverlayWindowBase (const std::pair<int, int>& size, int tag);
    ~OverlayWindowBase() override;

    virtual juce::BorderSize<int> getContentBorders() { return { 18, 20, 18, 20 }; }
    virtual float getWindowTitleIndentY() const { return 13.0f; }

    /** Marks the panel closing and asks the nearest host, if any, to close its window. */
    virtual void close();

    virtual juce::String getWindowTitle() const = 0;
    virtual juce::String getSubTitle() const { return {}; }
    virtual juce::String getWindowIdentifier() const { return getWindowTitle(); }
    virtual int getWindowPriority() const { return 0; }
    virtual bool isAlwaysOnTop() const { return true; }
    virtual bool showTitleBar() const { return true; }
    virtual juce::Font getWindowTitleFont() const;
    virtual juce::Component* getCustomOverlayHolder() { return nullptr; }
    virtual bool doNotResizeWhenAlreadyOpen() { return false; }
    virtual juce::Rectangle<int> getOverlayBackgroundArea() { return {}; }
    virtual juce::Component* getComponentThatNeedsToBeVisibleForOverlay() { return nullptr; }
    virtual Anchor getAnchor() const { return {}; }
    virtual bool drawOverlayComponentBackgroundColour() const { return true; }
    virtual bool allowOverlayComponentClicks() const { return true; }
    virtual void paintOverlayWindow (juce::Graphics& g, const juce::Rectangle<float>& area) = 0;
    virtual void resizedOverlayWindow (const juce::Rectangle<int>& area) = 0;
    virtual bool canBeDiscarded() { return true; }
    virtual bool hasCloseButton() { return canBeDiscarded(); }
    virtual bool dontBlockMouseEvents() const { return false; }
    virtual void closeToggled() {}
    virtual bool mayBeClosed() { return true; }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    /** Bounds of the close button for a panel of width W: its icon edge at the button's size
        before the move decides how far it stands in (halves round to even). */
    static juce::Rectangle<int> getCloseButtonBounds (int panelWidth, juce::Rectangle<int> title, juce::Rectangle<int> currentButton, float iconSize);

    bool isClosing() const noexcept { return closing.load(); }
    const std::pair<int, int>& getPanelSize() const noexcept { return panelSize; }
    int getOverlayTag() const noexcept { return overlayTag; }
    juce::Rectangle<int> getTitleArea() const noexcept { return titleArea; }
    juce::Rectangle<int> getSubtitleArea() const noexcept { return subtitleArea; }
    juce::Rectangle<int> getContentArea() const noexcept { return contentArea; }
    CloseButton& getCloseButton() noexcept { return closeButton; }

    /** While set, paintOverChildren darkens the panel. */
    bool dimmed = false;

protected:
    CloseButton closeButton;

private:
    std::pair<int, int> panelSize;
    int overlayTag;
    juce::Rectangle<float> backgroundArea;
    juce::Rectangle<int> titleArea;
    juce::Rectangle<int> subtitleArea;
    juce::Rectangle<int> contentArea;
    std::atomic<bool> closing{ false };

    JUCE_DECLARE_WEAK_REFERENCEABLE (OverlayWindowBase)
    JUCE_DECLARE_NON_COPYABLE (OverlayWindowBase)
};

/** A host's window around one overlay panel, which it owns. */
class ComponentOverlayWindow : public juce::Component
{
public:
    explicit ComponentOverlayWindow (std::unique_ptr<OverlayWindowBase> panelToShow);

    OverlayWindowBase* getPanel() const noexcept { return panel.get(); }
    void resized() override;

private:
    std::unique_ptr<OverlayWindowBase> panel;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ComponentOverlayWindow)
};

/** A host of overlay windows: owns them as children and closes them when their panel asks. */
class OverlayOwner : public juce::Component,
                     public juce::ComponentListener
{
public:
    ~OverlayOwner() override;

    /** Takes the window, shows it as a child and listens to it. */
    ComponentOverlayWindow& addOverlay (std::unique_ptr<ComponentOverlayWindow> window);

    /** Posts the close of the window: when it still exists then, it is hidden, no longer
        listened to, and removed and deleted. */
    void closeOverlay (ComponentOverlayWindow& window);

    int getNumOverlays() const noexcept { return overlayWindows.size(); }

private:
    juce::OwnedArray<ComponentOverlayWindow> overlayWindows;

    JUCE_DECLARE_WEAK_REFERENCEABLE (OverlayOwner)
};

} // namespace Quorvane
