/*
 * Tests the segmented ON/OFF switch view that edits the merger port setting. It covers the static
 * layout helpers, what init creates, writing and following the stored property, and the colours
 * and faces drawn in dark and light appearances. makeView sizes the view before init, and click
 * drives one segment and then settles; segment 0 is OFF and segment 1 is ON throughout.
 */
#include "HubPartsFixture.h"
#include "MergerPortConfigurationListView.h"
#include "PartiscopeFonts.h"
#include "StatusBarTestHooks.h"

#include <gtest/gtest.h>

using Quorvane::MergerPortConfigurationListView;

namespace traywidgetstest
{
namespace
{
    class MergerPortConfigurationListViewTest : public HubPartsTest
    {
    protected:
        // Size is set before init; the switch bounds checked later, (54, 41, 87, 20), follow from
        // 194 by 83.
        std::unique_ptr<MergerPortConfigurationListView> makeView()
        {
            auto view = std::make_unique<MergerPortConfigurationListView> (*app);
            view->setSize (194, 83);
            view->init();
            return view;
        }

        void click (MergerPortConfigurationListView& view, int index)
        {
            // The index selects the segment; the tests check that 0 writes false and 1 writes true
            // into the merger tree.
            view.getSwitch()->getSegment (index)->triggerClick();
            settle();
        }
    };

    TEST (MergerPortConfigurationListViewLayout, CentresTheSwitchBelowItsLabel)
    {
        using R = juce::Rectangle<int>;

        struct Case
        {
            const char* name;
            int w, h;
            R switchBounds, label;
        };

        // The expected values fit switch x = w / 2 − 43 and y = h / 2 with integer halving, and a
        // label 2 in, 4 narrower and 30 above the switch. For example, 194 gives 97 − 43 = 54, 195
        // gives the same 54, and a width of 3 gives −42 with the label width held at 0 rather than
        // −1.
        const Case cases[] = {
            { "the popup's list", 194, 83, R (54, 41, 87, 20), R (2, 11, 190, 20) },
            { "odd sizes halve toward zero", 195, 85, R (54, 42, 87, 20), R (2, 12, 191, 20) },
            { "too narrow", 3, 10, R (-42, 5, 87, 20), R (2, -25, 0, 20) },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto switchBounds = MergerPortConfigurationListView::getSwitchBounds (c.w, c.h);
            EXPECT_EQ (switchBounds, c.switchBounds);
            // The label is placed from the width and the switch's top, so it moves with the
            // switch's y.
            EXPECT_EQ (MergerPortConfigurationListView::getLabelBounds (c.w, switchBounds.getY()), c.label);
        }
    }

    TEST_F (MergerPortConfigurationListViewTest, WithoutInitItDrawsNothing)
    {
        MergerPortConfigurationListView view (*app);
        view.setSize (194, 83);
        // Before init there is no switch and no child, and nothing is painted.
        EXPECT_EQ (view.getSwitch(), nullptr);
        EXPECT_EQ (view.getNumChildComponents(), 0);
        EXPECT_TRUE (recordDrawnText (view).empty());
    }

    TEST_F (MergerPortConfigurationListViewTest, AMissingSettingIsWrittenAsOn)
    {
        // With the property gone, the test can see init write it back as a real bool true.
        mergerTree().removeProperty (MidiMergerProperties::MergerPortActiveId.id, nullptr);

        auto view = makeView();
        ASSERT_NE (view->getSwitch(), nullptr);
        EXPECT_EQ (view->getSwitch()->getBounds(), juce::Rectangle<int> (54, 41, 87, 20));
        EXPECT_TRUE (mergerTree()[MidiMergerProperties::MergerPortActiveId.id].isBool());
        EXPECT_TRUE ((bool) mergerTree()[MidiMergerProperties::MergerPortActiveId.id]);
        EXPECT_EQ (view->getSwitch()->getSelectedIndex(), 1);
    }

    // The switch drives the real merger: OFF removes the merger port at once, ON brings it back,
    // and a popup built later shows what was stored.
    TEST_F (MergerPortConfigurationListViewTest, TheSwitchRemovesAndRestoresTheMergerPort)
    {
        auto view = makeView();
        ASSERT_TRUE (mergerPortExists());

        // Clicking OFF writes false at once, but the port disappears later, so the message loop
        // runs until it is gone.
        click (*view, 0);
        EXPECT_FALSE ((bool) mergerTree()[MidiMergerProperties::MergerPortActiveId.id]);
        EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([]
                                                        { return !mergerPortExists(); }));

        // The first view is destroyed before the second is built, so the reopened switch can only
        // learn OFF from the stored setting.
        view.reset();
        auto reopened = makeView();
        EXPECT_EQ (reopened->getSwitch()->getSelectedIndex(), 0) << "reopening shows OFF";

        click (*reopened, 1);
        EXPECT_TRUE ((bool) mergerTree()[MidiMergerProperties::MergerPortActiveId.id]);
        EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([]
                                                        { return mergerPortExists(); }));
    }

    TEST_F (MergerPortConfigurationListViewTest, FollowsAChangeMadeElsewhere)
    {
        auto view = makeView();
        // A write to the tree from outside the view, with no click, must move the switch to OFF.
        mergerTree().setProperty (MidiMergerProperties::MergerPortActiveId.id, false, nullptr);
        settle();
        EXPECT_EQ (view->getSwitch()->getSelectedIndex(), 0);
    }

    TEST_F (MergerPortConfigurationListViewTest, DrawsTheLabelAndSwitchOfEachAppearance)
    {
        struct Case
        {
            const char* name;
            bool dark;
            juce::Colour label, bar;
        };

        const Case cases[] = { { "dark", true, juce::Colours::white, juce::Colour (0xFF515458) },
                               { "light", false, juce::Colour (0xB0000000), juce::Colour (0xFFB1CAD7) } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            StatusBar::TestHooks::forceDarkAppearance (c.dark);
            auto view = makeView();
            // The switch's bright flag is the inverse of the dark appearance.
            EXPECT_EQ (view->getSwitch()->bright, !c.dark);

            const auto runs = recordDrawnText (*view);
            ASSERT_EQ (runs.size(), 2u) << "the label, then the switch's segments";
            EXPECT_EQ (runs[0].numGlyphs, 18);
            EXPECT_EQ (runs[0].colour, c.label);
            EXPECT_EQ (runs[0].typeface, Partiscope::Fonts::getTypefaces().bold.get()) << "bold Roboto from the embedded Bold face";
            EXPECT_FLOAT_EQ (runs[0].height, 13.0f);

            const auto image = render (*view);
            // Samples 10 pixels right and 3 down from the switch's corner (54, 41), that is pixel
            // (64, 44), which must show the switch's bar colour for the appearance.
            EXPECT_TRUE (isNear (pixelAt (image, 54 + 10, 41 + 3), c.bar)) << pixelAt (image, 64, 44).toDisplayString (true);
        }
    }

} // namespace
} // namespace traywidgetstest
