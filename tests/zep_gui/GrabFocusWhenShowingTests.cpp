#include "GrabFocusWhenShowing.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace
{
constexpr int intervalMs = 20;

struct FocusTest : public ::testing::Test
{
    FocusTest()
    {
        content.addChildComponent (field);
        field.setBounds (10, 10, 100, 20);
        window = std::make_unique<guitest::TestWindow> (content, 200, 100);
    }

    void SetUp() override
    {
        ASSERT_TRUE (window->waitUntilShowing());
    }

    /** Shows the field after the given number of intervals have passed. */
    void showFieldAfter (int numIntervals)
    {
        juce::Timer::callAfterDelay (numIntervals * intervalMs + intervalMs / 2, [safe = juce::Component::SafePointer<juce::Component> (&field)]
                                     {
                                         if (safe != nullptr)
                                             safe->setVisible (true); });
    }

    bool fieldGetsFocusWithin (int timeoutMs)
    {
        return quorvanetest::runMessageLoopUntil ([&]
                                                  { return field.hasKeyboardFocus (false); },
                                                  timeoutMs);
    }

    juce::Component content;
    juce::TextEditor field;
    std::unique_ptr<guitest::TestWindow> window;
};
} // namespace

TEST_F (FocusTest, FocusArrivesOnlyWhileAttemptsAreLeft)
{
    struct Case
    {
        const char* name;
        int attempts;
        int showAfterIntervals;
        bool focused;
    };

    const Case cases[] = {
        { "shown before the first check", 3, -1, true },
        { "shown between the second and third check", 3, 1, true },
        { "shown after the last check", 3, 6, false },
        { "no attempts", 0, -1, false },
        { "unlimited attempts", -1, 10, true },
    };

    for (const auto& c : cases)
    {
        field.giveAwayKeyboardFocus();
        field.setVisible (c.showAfterIntervals < 0);
        ASSERT_FALSE (field.hasKeyboardFocus (false)) << c.name;

        if (c.showAfterIntervals >= 0)
            showFieldAfter (c.showAfterIntervals);

        // Focus that is to arrive may come late on a busy machine; focus that must not arrive
        // is watched for a few intervals past the last attempt.
        grabFocusWhenShowing (&field, intervalMs, c.attempts);
        const auto watchMs = c.focused ? 5000 : (c.showAfterIntervals + 4) * intervalMs + 300;
        EXPECT_EQ (fieldGetsFocusWithin (watchMs), c.focused) << c.name;
    }
}

TEST_F (FocusTest, AFieldDeletedWhileWaitingEndsTheRetries)
{
    // The next field is built in the same storage, so it has the deleted one's address: retries
    // that went on after the deletion would find it there, showing, and give it focus.
    std::optional<juce::TextEditor> storage;
    auto& doomed = storage.emplace();
    const void* doomedAddress = &doomed;
    content.addChildComponent (doomed);

    grabFocusWhenShowing (&doomed, intervalMs, -1);
    quorvanetest::runMessageLoopFor (2 * intervalMs);
    storage.reset();

    auto& successor = storage.emplace();
    ASSERT_EQ ((const void*) &successor, doomedAddress);
    content.addAndMakeVisible (successor);

    EXPECT_FALSE (quorvanetest::runMessageLoopUntil ([&]
                                                     { return successor.hasKeyboardFocus (false); },
                                                     6 * intervalMs))
        << "a retry for the deleted field reached the one built in its place";
}

TEST_F (FocusTest, FocusGivenOnceTheWindowShowsStaysThroughItsRepaints)
{
    // The window's own focus-in, were it still waiting in JUCE's queue, would be read along
    // with the events of the next repaint and take the focus back to the window.
    field.setVisible (true);
    field.grabKeyboardFocus();
    ASSERT_TRUE (field.hasKeyboardFocus (false));

    window->repaint();
    quorvanetest::runMessageLoopFor (200);
    EXPECT_TRUE (field.hasKeyboardFocus (false)) << "the window took the focus back";
}
