/*
 * Tests the overlay panel base through TestPanel, a subclass whose overrides return set answers
 * and record what the base passes them. It covers the areas laid out for title, subtitle and
 * content, the placement and hiding of the close button, and the painting of background, titles
 * and the dim layer. It also covers the hover swap of the close icon and closing through an
 * OverlayOwner. TestPanel's fields are set before setSize, and the layout that setSize triggers is
 * what the checks read.
 */
#include "OverlayWindowBase.h"
#include "PartiscopeFonts.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

using Quorvane::OverlayWindowBase;
using R = juce::Rectangle<int>;

namespace traywidgetstest
{
namespace
{
    class TestPanel : public OverlayWindowBase
    {
    public:
        // The fixed size 280 by 180 and tag 7 are what getPanelSize and getOverlayTag return,
        // whatever size the component later gets, as the 10 by 5 case shows.
        TestPanel()
            : OverlayWindowBase ({ 280, 180 }, 7)
        {
            setColour (overlayBackgroundColourId, juce::Colour (0xFF202020));
        }

        juce::String getWindowTitle() const override { return "Title"; }
        juce::String getSubTitle() const override { return subtitle; }
        bool showTitleBar() const override { return titleBar; }
        // Clearing discardable hides the close button; clearing closable makes a close request be
        // refused.
        bool canBeDiscarded() override { return discardable; }
        bool mayBeClosed() override { return closable; }
        void closeToggled() override { ++closeToggles; }
        // Keeps the last areas the base passed, so tests can compare them with the getters.
        void paintOverlayWindow (juce::Graphics&, const juce::Rectangle<float>& area) override { paintedArea = area; }
        void resizedOverlayWindow (const juce::Rectangle<int>& area) override { laidOutArea = area; }

        juce::String subtitle;
        bool titleBar = true, discardable = true, closable = true;
        int closeToggles = 0;
        juce::Rectangle<float> paintedArea;
        R laidOutArea;
    };

    class OverlayWindowBaseTest : public WidgetTest
    {
    };

    TEST_F (OverlayWindowBaseTest, LaysOutTitleSubtitleAndContent)
    {
        struct Case
        {
            const char* name;
            int w, h;
            juce::String subtitle;
            bool titleBar;
            R title, subtitleArea, content;
        };

        // The title is 15 in from each side (250 of 280) and the content 20 in (240), ending at
        // 162, 18 above the bottom. A subtitle pushes the content from 47 to 68, no title bar
        // starts it at 18, and at 10 by 5 the areas keep their offsets but take zero size.
        const Case cases[] = {
            { "the base's answers", 280, 180, {}, true, R (15, 13, 250, 16), R(), R (20, 47, 240, 115) },
            { "with a subtitle", 280, 180, "Sub", true, R (15, 13, 250, 16), R (15, 36, 250, 14), R (20, 68, 240, 94) },
            { "without a title bar", 280, 180, {}, false, R(), R(), R (20, 18, 240, 144) },
            { "too small for anything", 10, 5, {}, true, R (15, 5, 0, 0), R(), R (20, 23, 0, 0) },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            TestPanel panel;
            panel.subtitle = c.subtitle;
            panel.titleBar = c.titleBar;
            panel.setSize (c.w, c.h);

            EXPECT_EQ (panel.getTitleArea(), c.title);
            EXPECT_EQ (panel.getSubtitleArea(), c.subtitleArea);
            EXPECT_EQ (panel.getContentArea(), c.content);
            EXPECT_EQ (panel.laidOutArea, c.content);
            EXPECT_EQ (panel.getPanelSize(), std::make_pair (280, 180));
            EXPECT_EQ (panel.getOverlayTag(), 7);
        }
    }

    TEST (OverlayCloseButtonPlacement, StandsInByItsIconEdgeBeforeTheMove)
    {
        struct Case
        {
            const char* name;
            R title, current;
            float iconSize;
            R expected;
        };

        // The y of 4 is the title's centre, 13 + 16 / 2 = 21, less 35 / 2 = 17, and with no title
        // it is 3. The first layout, while the button is still 0 by 0, lands 6 pixels further
        // right than later ones.
        const Case cases[] = {
            { "first layout: button still 0 x 0", R (15, 13, 250, 16), R(), 12.0f, R (248, 4, 35, 35) },
            { "later layouts: icon edge 12", R (15, 13, 250, 16), R (248, 4, 35, 35), 12.0f, R (242, 4, 35, 35) },
            { "no title: from the top", R(), R (242, 4, 35, 35), 12.0f, R (242, 3, 35, 35) },
            { "no icon size: a third of the height", R (15, 13, 250, 16), R (0, 0, 35, 35), 0.0f, R (242, 4, 35, 35) },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            EXPECT_EQ (OverlayWindowBase::getCloseButtonBounds (280, c.title, c.current, c.iconSize), c.expected);
        }
    }

    TEST_F (OverlayWindowBaseTest, PlacesOrHidesTheCloseButton)
    {
        TestPanel panel;
        panel.setSize (280, 180);
        // setSize runs the first layout while the button is unsized, giving x 248; a second
        // resized, with the button now 35 by 35, moves it to 242.
        EXPECT_EQ (panel.getCloseButton().getBounds(), R (248, 4, 35, 35));
        EXPECT_EQ (panel.getCloseButton().getName(), "CloseButton");
        panel.resized();
        EXPECT_EQ (panel.getCloseButton().getBounds(), R (242, 4, 35, 35));
        EXPECT_TRUE (panel.getCloseButton().isVisible());

        TestPanel kept;
        kept.discardable = false;
        kept.setSize (280, 180);
        // A panel that cannot be discarded hides its close button.
        EXPECT_FALSE (kept.getCloseButton().isVisible());
    }

    TEST_F (OverlayWindowBaseTest, DrawsBackgroundTitleAndSubtitle)
    {
        TestPanel panel;
        panel.subtitle = "Subtitle";
        panel.setSize (280, 180);

        const auto image = render (panel);
        // (140, 100) lies inside the content area and shows the overlayBackgroundColourId colour.
        EXPECT_TRUE (isNear (pixelAt (image, 140, 100), juce::Colour (0xFF202020)));
        // paintOverlayWindow receives the content area as floats.
        EXPECT_EQ (panel.paintedArea, panel.getContentArea().toFloat());

        const auto& faces = Partiscope::Fonts::getTypefaces();
        const auto runs = recordDrawnText (panel);
        ASSERT_GE (runs.size(), 2u);
        EXPECT_EQ (runs[0].typeface, faces.bold.get());
        EXPECT_EQ (runs[0].colour, juce::Colours::white);
        EXPECT_FLOAT_EQ (runs[0].height, 16.0f);
        EXPECT_EQ (runs[1].typeface, faces.regular.get()) << "italic Roboto keeps the Regular face";
        EXPECT_EQ (runs[1].colour, juce::Colour (0x63FFFFFF));
        EXPECT_FLOAT_EQ (runs[1].height, 14.0f);

        // Setting dimmed lays a 0x66000000 layer over the same pixel.
        panel.dimmed = true;
        const auto dimmedImage = render (panel);
        EXPECT_TRUE (isNear (pixelAt (dimmedImage, 140, 100), juce::Colour (0xFF202020).overlaidWith (juce::Colour (0x66000000))));
    }

    TEST_F (OverlayWindowBaseTest, HoveringTheCloseButtonSwapsItsIcon)
    {
        TestPanel panel;
        panel.setSize (280, 180);
        // A second layout puts the button at its settled place before the hover checks.
        panel.resized();
        auto& button = panel.getCloseButton();
        const auto centre = button.getLocalBounds().getCentre();
        const auto event = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre.toFloat(), {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                             &button, &button, juce::Time::getCurrentTime(), centre.toFloat(), juce::Time::getCurrentTime(), 0, false);

        const auto alphaAtCentre = [&button, centre]
        { return pixelAt (render (button), centre.x, centre.y).getAlpha(); };
        // The alpha matches the closeIcon opacity from the image tests, 0.75327846 × 255 ≈ 192;
        // after mouseEnter it matches closeIconOver, about 230.
        EXPECT_NEAR (alphaAtCentre(), 0.75327846 * 255, 3);

        button.mouseEnter (event);
        EXPECT_TRUE (button.isHovered());
        EXPECT_NEAR (alphaAtCentre(), 0.903762091 * 255, 3);

        // Leaving restores the plain icon.
        button.mouseExit (event);
        EXPECT_NEAR (alphaAtCentre(), 0.75327846 * 255, 3);
    }

    TEST_F (OverlayWindowBaseTest, ClosesThroughItsHostOnly)
    {
        TestPanel loose;
        // Without an owner, close only marks the panel as closing.
        loose.close();
        EXPECT_TRUE (loose.isClosing()) << "no host: only marked closing";

        struct Case
        {
            const char* name;
            bool mayBeClosed;
            int overlaysLeft;
        };

        for (const auto& c : { Case{ "closable", true, 0 }, Case{ "refuses", false, 1 } })
        {
            SCOPED_TRACE (c.name);
            Quorvane::OverlayOwner owner;
            auto panel = std::make_unique<TestPanel>();
            panel->closable = c.mayBeClosed;
            auto* panelPointer = panel.get();
            // The owner takes the window and the window takes the panel; panelPointer is read
            // afterwards only in the case where the panel stays hosted.
            owner.addOverlay (std::make_unique<Quorvane::ComponentOverlayWindow> (std::move (panel)));

            // The close button's click goes through the host, and settle lets that work complete.
            panelPointer->getCloseButton().triggerClick();
            settle();

            EXPECT_EQ (owner.getNumOverlays(), c.overlaysLeft);

            // When the close is refused, closeToggled was called once and the panel stays hosted
            // but marked closing.
            if (c.overlaysLeft == 1)
            {
                EXPECT_EQ (panelPointer->closeToggles, 1);
                EXPECT_TRUE (panelPointer->isClosing());
            }
        }
    }

    // A close posted for a window that is gone by then does nothing.
    TEST_F (OverlayWindowBaseTest, APostedCloseToleratesADeletedHost)
    {
        auto owner = std::make_unique<Quorvane::OverlayOwner>();
        auto& window = owner->addOverlay (std::make_unique<Quorvane::ComponentOverlayWindow> (std::make_unique<TestPanel>()));
        // close is requested while the owner lives, and the owner is destroyed before settle runs
        // the posted work, which must then find nothing to act on.
        window.getPanel()->close();
        owner.reset();
        settle();
        // Passing means reaching this point without a crash.
        SUCCEED();
    }

} // namespace
} // namespace traywidgetstest
