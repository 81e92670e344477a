/*
 * Tests ThreadSafeButton without mouse input. It covers toggle mirroring with a linked
 * juce::ToggleButton, the enabled, name and bounds queries, the refusal of empty listener
 * functions, and the static rule that suppresses a click. In the mirroring tests the button is
 * registered as a listener both on itself and on the other button, which is how it hears the
 * linked button change. triggerClick does not click at once, so those tests run the message loop
 * until the click's callback has run. Each test removes the listeners it added before the buttons
 * go out of scope.
 */
#include "TestSupport.h"
#include "ThreadSafeButton.h"

#include <gtest/gtest.h>

using Zepsonic::ThreadSafeButton;

TEST (ThreadSafeButtonMirroring, LinkedButtonsShareTheirToggleState)
{
    ThreadSafeButton button;
    juce::ToggleButton linked;
    int linkedClicks = 0, linkedStateChanges = 0, buttonStateChanges = 0;

    button.setLinkedButton (&linked);
    // Listening to itself and to the linked button lets the button's own listener methods see
    // changes coming from either side.
    button.addListener (&button);
    linked.addListener (&button);
    linked.onClick = [&]
    { ++linkedClicks; };
    linked.onStateChange = [&]
    { ++linkedStateChanges; };
    button.onStateChange = [&]
    { ++buttonStateChanges; };

    // Toggling the linked button with notification makes the button take the new state, but
    // without firing the button's own onStateChange.
    linked.setToggleState (true, juce::sendNotification);
    EXPECT_TRUE (button.getToggleState()) << "takes the linked button's state";
    EXPECT_EQ (buttonStateChanges, 0) << "silently";

    // Reset so that the counts below come only from the click.
    linkedClicks = linkedStateChanges = 0;
    button.triggerClick();
    // The loop returns once the linked button's onClick has run, or fails the assertion when the
    // 2000 limit passes first.
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return linkedClicks > 0; },
                                                    2000));

    // The click flips the button from true to false and pushes false to the linked button, which
    // clicks once there.
    EXPECT_FALSE (button.getToggleState());
    EXPECT_FALSE (linked.getToggleState()) << "pushes its new state";
    EXPECT_EQ (linkedClicks, 1);
    EXPECT_GE (linkedStateChanges, 1);

    // Removed before the buttons are destroyed, since each button still holds a pointer to the
    // button as a listener.
    linked.removeListener (&button);
    button.removeListener (&button);
}

TEST (ThreadSafeButtonMirroring, WithoutALinkedButtonAClickOnlyToggles)
{
    ThreadSafeButton button;
    juce::ToggleButton bystander;
    int clicks = 0;
    button.addListener (&button);
    bystander.addListener (&button);
    button.onClick = [&]
    { ++clicks; };

    // Called directly with the button itself as the source, it leaves the toggle state untouched.
    button.buttonClicked (&button);
    EXPECT_FALSE (button.getToggleState()) << "buttonClicked itself changes nothing";

    button.triggerClick();
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return clicks > 0; },
                                                    2000));
    EXPECT_TRUE (button.getToggleState()) << "the toggle button's own rule";

    // The bystander goes on and off, and the button keeps true because only the linked button is
    // mirrored.
    bystander.setToggleState (true, juce::sendNotification);
    bystander.setToggleState (false, juce::sendNotification);
    EXPECT_TRUE (button.getToggleState()) << "a button that is not the linked one is not mirrored";

    bystander.removeListener (&button);
    button.removeListener (&button);
}

TEST (ThreadSafeButtonQuestions, AnswerEnabledNameAndBounds)
{
    juce::Component parent;
    ThreadSafeButton button;
    parent.addAndMakeVisible (button);
    button.setName ("Port 1");
    button.setBounds (3, 4, 50, 20);

    // Each derived-component query must agree with what was set through the ordinary Component
    // setters.
    EXPECT_TRUE (button.getEnabledStateFromDerivedComponent());
    EXPECT_EQ (button.getNameFromDerivedComponent(), "Port 1");
    EXPECT_EQ (button.getBoundsFromDerivedComponent(), juce::Rectangle<int> (3, 4, 50, 20));

    // Disabling the parent disables the child through JUCE's own rule, and the derived query
    // follows it.
    parent.setEnabled (false);
    EXPECT_TRUE (button.isEnabled() == false);
    EXPECT_FALSE (button.getEnabledStateFromDerivedComponent()) << "a disabled parent disables the button";
}

TEST (ThreadSafeButtonListeners, EmptyFunctionsAreRefused)
{
    // A subclass, so the test can count what the listener containers hold.
    struct Probe : public ThreadSafeButton
    {
        int numHover() const { return hoverListeners.size(); }
        int numClick() const { return clickListeners.size(); }
    } probe;

    // Empty functions are dropped, not stored, so a later call never meets an empty function.
    probe.addHoverListener (nullptr);
    probe.addClickListener (nullptr);
    EXPECT_EQ (probe.numHover(), 0);
    EXPECT_EQ (probe.numClick(), 0);

    probe.addHoverListener ([] (bool) {});
    EXPECT_EQ (probe.numHover(), 1);

    // Also clears the hover listener added above.
    probe.removeAllListeners();
    EXPECT_EQ (probe.numHover(), 0);
}

TEST (ThreadSafeButtonRelease, ClickIsSuppressedOnlyWithControlAndCommandHeld)
{
    using Keys = juce::ModifierKeys;

    // Where JUCE has no Command key of its own (Linux, Windows) it names the Control key, so
    // Control alone holds both there, and so does "Command" alone.
    constexpr bool singleKeyHoldsBoth = Keys::commandModifier == Keys::ctrlModifier;

    struct Case
    {
        const char* name;
        int flags;
        bool suppressed;
    };

    // Both keys must be held; an extra Shift does not change that. Where Control and Command share
    // one bit, Control alone qualifies, even with the left-button bit set.
    const Case cases[] = {
        { "no key", 0, false },
        { "shift", Keys::shiftModifier, false },
        { "alt and shift", Keys::altModifier | Keys::shiftModifier, false },
        { "control and command", Keys::ctrlModifier | Keys::commandModifier, true },
        { "control, command and shift", Keys::ctrlModifier | Keys::commandModifier | Keys::shiftModifier, true },
        { "control only", Keys::ctrlModifier, singleKeyHoldsBoth },
        { "command only", Keys::commandModifier, singleKeyHoldsBoth },
        { "control and the left button", Keys::ctrlModifier | Keys::leftButtonModifier, singleKeyHoldsBoth },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // isClickSuppressed is static, so the rule is checked with no button and no event.
        EXPECT_EQ (ThreadSafeButton::isClickSuppressed (Keys (c.flags)), c.suppressed);
    }

#if !JUCE_MAC && !JUCE_IOS
    // On desktop platforms other than Apple ones, the two constants are expected to be one and the
    // same bit.
    EXPECT_TRUE (singleKeyHoldsBoth);
#endif
}
