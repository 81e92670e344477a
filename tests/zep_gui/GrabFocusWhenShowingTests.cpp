#include "GrabFocusWhenShowing.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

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

        grabFocusWhenShowing (&field, intervalMs, c.attempts);
        EXPECT_EQ (fieldGetsFocusWithin ((c.showAfterIntervals + 4) * intervalMs + 300), c.focused) << c.name;
    }
}

TEST_F (FocusTest, AFieldDeletedWhileWaitingEndsTheRetries)
{
    auto doomed = std::make_unique<juce::TextEditor>();
    content.addChildComponent (*doomed);

    grabFocusWhenShowing (doomed.get(), intervalMs, -1);
    quorvanetest::runMessageLoopFor (2 * intervalMs);
    doomed.reset();
    quorvanetest::runMessageLoopFor (4 * intervalMs);
    SUCCEED() << "the retries stopped without touching the deleted field";
}
