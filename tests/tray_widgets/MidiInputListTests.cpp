/*
 * Tests the MIDI input list of the More panel. It covers the row geometry helper, which devices
 * get rows and in what order, how the scrolling holder and bar follow devices arriving and leaving
 * while the list is open, and how ticking a row sets AddToMerger and opens or closes the input. It
 * also checks the one-time creation of the UI state node and the drawing in both appearances.
 * Devices are simulated through the test hooks: plugIn adds an input under the id "id-" plus its
 * name and rescans, and removal uses that same id.
 */
#include "HubPartsFixture.h"
#include "MidiInputSelectorComponent.h"
#include "PartiscopeFonts.h"
#include "PartiscopeUiPersistentProperties.h"
#include "QuorvanePortNames.h"
#include "StatusBarTestHooks.h"

#include <gtest/gtest.h>

using Partiscope::MidiInputRowHolder;
using Partiscope::MidiInputSelectorComponent;
using Quorvane::MidiInputTestHooks::addInput;
using Quorvane::MidiInputTestHooks::removeInput;
using R = juce::Rectangle<int>;

namespace traywidgetstest
{
namespace
{
    class MidiInputListTest : public HubPartsTest
    {
    protected:
        /** The list as the More panel builds it. */
        std::unique_ptr<MidiInputSelectorComponent> makeList (bool bright = false)
        {
            auto list = std::make_unique<MidiInputSelectorComponent> (*app);
            // The same bounds the More panel gives its input selector, as the More panel tests
            // check.
            list->setBounds (17, 43, 245, 95);
            list->setBright (bright);
            return list;
        }

        static juce::StringArray rowNames (MidiInputSelectorComponent& list)
        {
            juce::StringArray names;
            auto& holder = list.getRowHolder();
            // Rows are read in holder order, which the tests expect to be name order.
            for (int i = 0; i < holder.getNumRows(); ++i)
                names.add (holder.getRow (i)->getText());
            return names;
        }

        juce::ValueTree deviceEntry (const juce::String& name) const
        {
            // Finds the device record by its name property; an invalid tree comes back when no
            // child matches, which the tests use to tell listed devices from unlisted ones.
            auto list = runtimeTree.getChildWithName (Quorvane::MidiInputDeviceListProperties::ID);
            return list.getChildWithProperty (Quorvane::MidiDeviceProperties::NameId, name);
        }

        void plugIn (const juce::String& name)
        {
            addInput (name, "id-" + name);
            scanInputs();
        }

        /** Lets the list take in what the last scans changed. */
        static void letListSettle()
        {
            // Runs the message loop for a fixed 50 ms rather than waiting on a condition.
            quorvanetest::runMessageLoopFor (50);
        }
    };

    TEST (MidiInputRowLayout, RowsTakeTwentyOnePixelsEach)
    {
        struct Case
        {
            const char* name;
            int w, h, n;
            juce::Array<R> expected;
        };

        // The cases fit row i at y = 6 + 21 i, x 12, width w − 24 held at 0 and height 12, with
        // height 0 once a row would end below the holder. At h 44 the third row spans 48 to 60 and
        // gets 0, while the second ends at 39 and keeps 12; a width of 20 gives 20 − 24, held at
        // 0.
        const Case cases[] = {
            { "four rows in the viewport", 245, 95, 4, { R (12, 6, 221, 12), R (12, 27, 221, 12), R (12, 48, 221, 12), R (12, 69, 221, 12) } },
            { "a row beyond the holder gets no height", 245, 44, 3, { R (12, 6, 221, 12), R (12, 27, 221, 12), R (12, 48, 221, 0) } },
            { "narrow holder", 20, 30, 1, { R (12, 6, 0, 12) } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            EXPECT_EQ (MidiInputRowHolder::getRowBounds (c.w, c.h, c.n), c.expected);
        }
    }

    TEST_F (MidiInputListTest, OffersEveryInputButTheHubsOwnPortsInNameOrder)
    {
        // The inputs are added out of name order on purpose and scanned once.
        addInput ("Zeta Synth", "hw-z");
        addInput ("Alpha Keys", "hw-a");
        // A port carrying the hub's name is left out of the rows, while another application's port
        // stays.
        addInput ("Partiscope Port 3", "numbered");
        addInput ("Other App Port", "other");
        scanInputs();

        auto list = makeList();
        EXPECT_EQ (rowNames (*list), juce::StringArray ({ "Alpha Keys", "Other App Port", "Zeta Synth" }));
        ASSERT_TRUE (deviceEntry ("Quorvane Merger Port").isValid()) << "the merger port is listed, but gets no row";
    }

    TEST_F (MidiInputListTest, AnEmptyListStillFillsTheViewport)
    {
        auto list = makeList();
        EXPECT_EQ (list->getRowHolder().getNumRows(), 0);
        // With no rows the holder still takes the viewport's full 245 by 95, and no scroll bar
        // shows.
        EXPECT_EQ (list->getViewport().getHolder().getBounds(), R (0, 0, 245, 95));
        EXPECT_FALSE (list->getViewport().getVerticalBar().isVisible());
    }

    // Devices plugged in or removed while the list shows: the holder follows the rows, so new rows
    // get their height and the scroll range shrinks with removals.
    TEST_F (MidiInputListTest, FollowsDevicesPluggedInAndRemovedWhileOpen)
    {
        auto list = makeList();
        const juce::StringArray names ({ "In A", "In B", "In C", "In D", "In E" });

        for (auto& name : names)
            plugIn (name);

        letListSettle();
        auto& viewport = list->getViewport();
        auto& holder = list->getRowHolder();
        ASSERT_EQ (holder.getNumRows(), 5);
        // Five rows need 109 pixels, more than the viewport's 95, so the bar appears and takes 10
        // pixels of the holder's width, 245 to 235; the rows narrow to 211 to match.
        EXPECT_EQ (viewport.getHolder().getBounds(), R (0, 0, 235, 109));
        EXPECT_TRUE (viewport.getVerticalBar().isVisible());
        EXPECT_EQ (viewport.getVerticalBar().getBounds(), R (233, 3, 8, 89));
        // Row 4 sits at 6 + 4 × 21 = 90.
        EXPECT_EQ (holder.getRow (4)->getBounds(), R (12, 90, 211, 12)) << "the fifth row has its height";
        EXPECT_EQ (holder.getRow (4)->getTextArea(), juce::Rectangle<float> (18.0f, 0.9f, 193.0f, 12.0f));

        // Scrolls 14 pixels down before the removals, so the checks below also show the scroll
        // position does not keep the holder taller than its rows.
        viewport.setViewPosition (0, 14);

        for (int i = 1; i < names.size(); ++i)
        {
            // Removal uses the id plugIn gave, and each removal is scanned on its own.
            ASSERT_TRUE (removeInput ("id-" + names[i]));
            scanInputs();
        }

        EXPECT_EQ (rowNames (*list), juce::StringArray ({ "In A" }));
        EXPECT_EQ (viewport.getHolder().getBounds(), R (0, 0, 245, 95)) << "no scroll height left of removed rows";
        EXPECT_FALSE (viewport.getVerticalBar().isVisible());
        // The remaining row is back at its full width of 221 because the bar is gone.
        EXPECT_EQ (holder.getRow (0)->getBounds(), R (12, 6, 221, 12));
    }

    // Devices arriving while the list shows, out of name order and with a port the hub hides:
    // the rows follow the settled list, in name order and without the hidden port.
    TEST_F (MidiInputListTest, RowsOfDevicesPluggedInWhileOpenKeepNameOrderAndLeaveHiddenPortsOut)
    {
        plugIn ("Middle Keys");
        auto list = makeList();

        // Waits up to 1000 ms for the expected rows, then checks again so a timeout reports the
        // rows actually shown.
        const auto waitForRows = [&] (const juce::StringArray& expected)
        {
            quorvanetest::runMessageLoopUntil ([&]
                                               { return rowNames (*list) == expected; },
                                               1000);
            EXPECT_EQ (rowNames (*list), expected);
        };

        // The last arrival sorts before the others.
        for (const auto* name : { "Zeta Synth", "Partiscope Loopback", "Alpha Pads" })
            plugIn (name);

        // The last arrival lists first, and the hidden loopback port gets no row.
        waitForRows ({ "Alpha Pads", "Middle Keys", "Zeta Synth" });

        // The last arrival is a port the hub hides.
        for (const auto* name : { "Beta Drums", "Quorvane Loopback" })
            plugIn (name);

        waitForRows ({ "Alpha Pads", "Beta Drums", "Middle Keys", "Zeta Synth" });
        EXPECT_TRUE (deviceEntry ("Quorvane Loopback").isValid()) << "the loopback is listed, but gets no row";
    }

    TEST_F (MidiInputListTest, TickingARowChoosesThatInputForTheMerger)
    {
        plugIn ("Alpha Keys");
        auto list = makeList();
        auto* row = list->getRowHolder().getRow (0);
        ASSERT_NE (row, nullptr);
        // A freshly plugged input has no AddToMerger property and shows unticked.
        EXPECT_FALSE (row->isShownChecked()) << "no AddToMerger yet: unticked";

        // A click sets AddToMerger in the device record; the merger reacts later, hence the wait
        // for one started handle.
        row->triggerClick();
        settle();
        EXPECT_TRUE ((bool) deviceEntry ("Alpha Keys")[Quorvane::MidiDeviceProperties::AddToMergerId]);
        EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([]
                                                        { return Quorvane::MidiInputTestHooks::getNumStartedHandles ("id-Alpha Keys") == 1; }))
            << "the merger opens the chosen input";
        EXPECT_TRUE (row->isShownChecked());

        // A second click clears the flag; this wait is on open handles falling to zero, a
        // different counter from the started handles above.
        row->triggerClick();
        settle();
        EXPECT_FALSE ((bool) deviceEntry ("Alpha Keys")[Quorvane::MidiDeviceProperties::AddToMergerId]);
        EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([]
                                                        { return Quorvane::MidiInputTestHooks::getNumOpenHandles ("id-Alpha Keys") == 0; }));
    }

    TEST_F (MidiInputListTest, TheFirstOpeningAddsTheUserInterfaceStateOnce)
    {
        // Counts direct children of the app tree that have the UI state type.
        const auto countStates = [this]
        {
            int count = 0;
            for (const auto& child : appTree)
                count += child.hasType (Zepsonic::Properties::UiPersistentProperties::ID) ? 1 : 0;
            return count;
        };

        ASSERT_EQ (countStates(), 0);
        // Each list is built and destroyed at once; the second build must find the node and add
        // none.
        makeList().reset();
        EXPECT_EQ (countStates(), 1);
        makeList().reset();
        EXPECT_EQ (countStates(), 1);
    }

    TEST_F (MidiInputListTest, DrawsFrameAndRowsInEachAppearance)
    {
        plugIn ("Alpha Keys");
        plugIn ("Beta Pads");
        // Ticks the first device so that one ticked and one unticked label are drawn.
        deviceEntry ("Alpha Keys").setProperty (Quorvane::MidiDeviceProperties::AddToMergerId, true, nullptr);

        struct Case
        {
            const char* name;
            bool bright;
            juce::Colour outer, inner, tickedLabel, untickedLabel;
            int style;
        };

        // In dark both label colours are equal and one text run is expected; in light they differ
        // and two runs are expected, the ticked label first.
        const Case cases[] = {
            { "dark", false, juce::Colour (0xFF3C4044), juce::Colour (0xFF31343A), juce::Colour (0xFFE3E4E4), juce::Colour (0xFFE3E4E4), 0 },
            { "light", true, juce::Colour (0x0D5A9FF9), juce::Colour (0x4082A8BD), juce::Colours::black, juce::Colour (0xB2000000), 1 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto list = makeList (c.bright);
            // The light frame is nearly transparent: its colour survives the image's premultiplied
            // pixels only roughly.
            const auto tolerance = c.bright ? 10 : 3;
            const auto image = render (*list);
            // (0, 47) lies on the frame's outer edge and (5, 47) inside it, where the inner colour
            // lies over the outer one.
            EXPECT_TRUE (isNear (pixelAt (image, 0, 47), c.outer, tolerance)) << pixelAt (image, 0, 47).toDisplayString (true);
            EXPECT_TRUE (isNear (pixelAt (image, 5, 47), c.outer.overlaidWith (c.inner), tolerance)) << pixelAt (image, 5, 47).toDisplayString (true);

            const auto runs = recordDrawnText (*list);
            ASSERT_EQ (runs.size(), c.bright ? 2u : 1u);
            EXPECT_EQ (runs.front().colour, c.tickedLabel);
            EXPECT_EQ (runs.back().colour, c.untickedLabel);
            for (const auto& run : runs)
                EXPECT_EQ (run.typeface, Partiscope::Fonts::getTypefaces().regular.get());

            // The row's checkbox style is 0 in dark and 1 in light.
            EXPECT_EQ (list->getRowHolder().getRow (0)->checkboxStyle, c.style);
        }
    }

} // namespace
} // namespace traywidgetstest
