/*
 * Tests the More panel: where its merger switch sits for a given height, which parts appear with
 * and without an installed product, the colours and faces of its texts in both appearances, and
 * that it passes the pointer's exit on to the button it was opened from. makePanel builds the
 * panel with the fixture's ExitCounter as that button and calls init before any check.
 */
#include "HubPartsFixture.h"
#include "MoreComponent.h"
#include "PartiscopeFonts.h"
#include "StatusBarTestHooks.h"

#include <gtest/gtest.h>

using Quorvane::MoreComponent;
using R = juce::Rectangle<int>;

namespace traywidgetstest
{
namespace
{
    // Stands in for the popup's More button: counts the pointer's leaving the panel hands on.
    class ExitCounter : public juce::Component
    {
    public:
        // Counts each mouseExit the panel forwards.
        void mouseExit (const juce::MouseEvent&) override { ++exits; }
        int exits = 0;
    };

    class MoreComponentTest : public HubPartsTest
    {
    protected:
        std::unique_ptr<MoreComponent> makePanel()
        {
            // moreButton is a fixture member, so it outlives every panel made here.
            auto panel = std::make_unique<MoreComponent> (*app, moreButton);
            panel->init();
            return panel;
        }

        ExitCounter moreButton;
    };

    TEST (MoreComponentLayout, PutsTheSwitchBetweenTheListAndTheBottom)
    {
        struct Case
        {
            int height;
            R expected;
        };

        // The expected y fits a switch centred between the list's bottom, 43 + 95 = 138, and the
        // panel's bottom. For height 180 that is 138 + (180 − 138 − 20) / 2 = 149; for 204 it is
        // 138 + 23 = 161, and for 206 it is 138 + 24 = 162.
        for (const auto& c : { Case{ 180, R (17, 149, 87, 20) }, Case{ 206, R (17, 162, 87, 20) }, Case{ 204, R (17, 161, 87, 20) } })
        {
            SCOPED_TRACE (c.height);
            EXPECT_EQ (MoreComponent::getSwitchBounds (c.height), c.expected);
        }
    }

    TEST_F (MoreComponentTest, WithoutProductsShowsOnlyTheList)
    {
        auto panel = makePanel();
        // After init the panel is 280 by 180.
        EXPECT_EQ (panel->getBounds(), R (0, 0, 280, 180));
        // With no product installed, no merger switch is created.
        EXPECT_EQ (panel->getMergerSwitch(), nullptr);
        EXPECT_EQ (panel->getInputSelector().getBounds(), R (17, 43, 245, 95));
        EXPECT_TRUE (panel->getCloseButton().getBounds().isEmpty()) << "the base's close button never shows";
        EXPECT_EQ (panel->getWindowTitle(), "More");

        const auto runs = recordDrawnText (*panel);
        ASSERT_EQ (runs.size(), 1u) << "only the heading";
        EXPECT_EQ (runs[0].numGlyphs, 12);
    }

    TEST_F (MoreComponentTest, WithAProductTheSwitchEditsTheMergerSetting)
    {
        installProduct ("Partiscope");
        // With the setting removed, the test can see the panel write it back as true when built.
        mergerTree().removeProperty (MidiMergerProperties::MergerPortActiveId.id, nullptr);

        auto panel = makePanel();
        auto* mergerSwitch = panel->getMergerSwitch();
        ASSERT_NE (mergerSwitch, nullptr);
        EXPECT_EQ (mergerSwitch->getBounds(), R (17, 149, 87, 20));
        EXPECT_EQ (mergerSwitch->getSelectedIndex(), 1) << "a missing setting shows ON";
        EXPECT_TRUE ((bool) mergerTree()[MidiMergerProperties::MergerPortActiveId.id]);

        mergerSwitch->getSegment (0)->triggerClick();
        settle();
        EXPECT_FALSE ((bool) mergerTree()[MidiMergerProperties::MergerPortActiveId.id]);
        EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([]
                                                        { return !mergerPortExists(); }));

        // Only the height moves the switch: 204 puts it at y 161, as in the layout case above.
        panel->setSize (278, 204);
        EXPECT_EQ (mergerSwitch->getBounds(), R (17, 161, 87, 20));
    }

    TEST_F (MoreComponentTest, DrawsItsTextsInEachAppearance)
    {
        installProduct ("Partiscope");
        const auto& faces = Partiscope::Fonts::getTypefaces();

        struct Case
        {
            const char* name;
            bool dark;
            juce::Colour background, text;
            bool listBright;
        };

        const Case cases[] = { { "dark", true, juce::Colour (0xFF171717), juce::Colours::white, false },
                               { "light", false, juce::Colour (0xFFEEEDED), juce::Colour (0xB0000000), true } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            StatusBar::TestHooks::forceDarkAppearance (c.dark);
            auto panel = makePanel();
            // The light appearance makes both the list and the switch bright.
            EXPECT_EQ (panel->getInputSelector().isBright(), c.listBright);
            EXPECT_EQ (panel->getMergerSwitch()->bright, c.listBright);

            const auto image = render (*panel);
            // (140, 5) lies near the top middle, on the panel's background.
            EXPECT_TRUE (isNear (pixelAt (image, 140, 5), c.background));

            const auto runs = recordDrawnText (*panel);
            ASSERT_GE (runs.size(), 2u);
            EXPECT_EQ (runs[0].typeface, faces.medium.get()) << "Input Devices";
            EXPECT_EQ (runs[0].colour, c.text);
            EXPECT_FLOAT_EQ (runs[0].height, 13.0f);
            EXPECT_EQ (runs[1].typeface, faces.bold.get()) << "Quorvane Merger Port";
            EXPECT_EQ (runs[1].colour, c.text);
            EXPECT_EQ (runs[1].numGlyphs, 18);
        }
    }

    TEST_F (MoreComponentTest, HandsThePointersLeavingToTheMoreButton)
    {
        auto panel = makePanel();
        // A synthetic exit event at the origin, with the panel as both its source and its event
        // component.
        const auto event = juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, panel.get(),
                                             panel.get(), juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 0, false);
        // Calls the handler directly rather than moving a real pointer.
        panel->mouseExit (event);
        EXPECT_EQ (moreButton.exits, 1);
    }

} // namespace
} // namespace traywidgetstest
