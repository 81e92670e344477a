/*
    Viewports::Base: a scrolling view over one content component that it owns. JUCE's own
    scroll bars never show; two bars of its own lie inside its area, inset from the edges, and
    follow the view position. The content sits in a holder component, the viewed component,
    which is at least as large as the viewport.

    Owned by its parent component, which keeps the look-and-feel it sets alive as long as the
    viewport. Message thread only.
*/

#pragma once

#include "ViewportContentBase.h"

#include <functional>
#include <memory>

namespace Quorvane::Viewports
{

/** The view position as fractions of the holder size; 0 along an axis where the holder has
    no size, so a hook never sees a non-finite fraction. */
juce::Point<float> getNormalisedViewPosition (juce::Point<int> viewPosition, int holderWidth, int holderHeight);

template <class Content>
class Base : public juce::Viewport
{
public:
    /** Takes ownership of the content and shows it in the holder. */
    explicit Base (Content* contentToOwn)
        : content (contentToOwn)
    {
        if (content != nullptr)
            holder.addAndMakeVisible (*content);

        holder.setVisible (true);
        setViewedComponent (&holder, false);
        setScrollBarsShown (false, false, true, true);

        horizontalBar.setVisible (false);
        verticalBar.setVisible (false);
        scrollListener.onScroll = [this] (juce::ScrollBar* bar, double newRangeStart)
        { moveViewTo (bar, newRangeStart); };

        addChildComponent (horizontalBar);
        addChildComponent (verticalBar);
        horizontalBar.addListener (&scrollListener);
        verticalBar.addListener (&scrollListener);
    }

    ~Base() override
    {
        horizontalBar.removeListener (&scrollListener);
        verticalBar.removeListener (&scrollListener);
        setViewedComponent (nullptr, false);
    }

    Content* getContent() const noexcept { return content.get(); }
    juce::Component& getHolder() noexcept { return holder; }
    juce::ScrollBar& getHorizontalBar() noexcept { return horizontalBar; }
    juce::ScrollBar& getVerticalBar() noexcept { return verticalBar; }

    void resized() override
    {
        juce::Viewport::resized();

        if (content != nullptr)
            layOutContent();

        updateBars();
    }

    void visibleAreaChanged (const juce::Rectangle<int>& area) override
    {
        updateBars();
        const auto fraction = getNormalisedViewPosition (area.getPosition(), holder.getWidth(), holder.getHeight());
        onViewPositionChangedNormal (fraction.x, fraction.y);
    }

    /** Told the view position as fractions of the holder size; does nothing here. */
    virtual void onViewPositionChangedNormal (float, float) {}

    bool fillWidth = false;
    bool fillHeight = false;
    bool centreContent = false;
    int horizontalBarSideInset = 0;
    int horizontalBarBottomInset = 0;
    int verticalBarRightInset = 0;
    int verticalBarEndInset = 0;

protected:
    void layOutContent()
    {
        const auto w = getWidth();
        const auto h = getHeight();

        auto [cw, ch] = content->getSpaceRequired();
        cw = fillWidth ? w : cw;
        ch = fillHeight ? h : ch;
        content->setSize (cw, ch);

        holder.setSize (juce::jmax (w, cw), juce::jmax (h, ch));

        const auto verticalOverflow = holder.getY() < 0 || holder.getBottom() > h;

        if (verticalOverflow)
            holder.setSize (holder.getWidth() - (getScrollBarThickness() + 2), holder.getHeight());

        const auto fitsHorizontally = holder.getX() >= 0 && holder.getRight() <= w;

        if (!centreContent)
        {
            if (!fitsHorizontally)
                shortenForHorizontalBar();

            content->setBounds (holder.getLocalBounds());
            return;
        }

        if (!verticalOverflow)
            content->setBounds (content->getBounds().withHeight (juce::jmin (content->getHeight(), holder.getHeight())).withCentre (holder.getLocalBounds().getCentre()));

        if (fitsHorizontally)
        {
            content->setBounds (content->getBounds().withWidth (juce::jmin (content->getWidth(), holder.getWidth())).withCentre (holder.getLocalBounds().getCentre()));
            return;
        }

        shortenForHorizontalBar();

        if (verticalOverflow)
            content->setBounds (holder.getLocalBounds());
    }

    void shortenForHorizontalBar()
    {
        holder.setSize (holder.getWidth(), holder.getHeight() - (getScrollBarThickness() + 2));
    }

    void updateBars()
    {
        const auto w = getWidth();
        const auto h = getHeight();
        const auto t = getScrollBarThickness();
        const auto visible = getViewArea();

        // No notification: a relayout must never come back through the bars' listener.
        horizontalBar.setBounds (horizontalBarSideInset, h - (horizontalBarBottomInset + t), w - 2 * horizontalBarSideInset, t);
        horizontalBar.setRangeLimits (0.0, (double) holder.getWidth(), juce::dontSendNotification);
        horizontalBar.setCurrentRange ((double) visible.getX(), (double) w, juce::dontSendNotification);
        horizontalBar.setSingleStepSize (16.0);

        verticalBar.setBounds (w - (verticalBarRightInset + t), verticalBarEndInset, t, h - 2 * verticalBarEndInset);
        verticalBar.setRangeLimits (0.0, (double) holder.getHeight(), juce::dontSendNotification);
        verticalBar.setCurrentRange ((double) visible.getY(), (double) h, juce::dontSendNotification);
        verticalBar.setSingleStepSize (16.0);
    }

    /** A move of one of the own bars by the user. */
    void moveViewTo (juce::ScrollBar* bar, double newRangeStart)
    {
        if (bar != &horizontalBar && bar != &verticalBar)
            return;

        if (holder.getHeight() < 3 || getViewedComponent() != &holder)
            return;

        const auto position = juce::roundToInt (newRangeStart);
        const auto visible = getViewArea();
        setViewPosition (bar == &horizontalBar ? juce::Point<int> (position, visible.getY()) : juce::Point<int> (visible.getX(), position));
    }

    struct ScrollBarListenerImpl : public juce::ScrollBar::Listener
    {
        void scrollBarMoved (juce::ScrollBar* bar, double newRangeStart) override
        {
            if (onScroll)
                onScroll (bar, newRangeStart);
        }

        std::function<void (juce::ScrollBar*, double)> onScroll;
    };

    std::unique_ptr<Content> content;
    juce::Component holder;
    juce::ScrollBar horizontalBar{ false };
    juce::ScrollBar verticalBar{ true };
    ScrollBarListenerImpl scrollListener;

    JUCE_DECLARE_NON_COPYABLE (Base)
};

} // namespace Quorvane::Viewports
