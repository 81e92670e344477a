/*
 * Drives a ThreadSafeButton inside a real desktop window with synthetic mouse events, and checks
 * its hover and pressed flags, its JUCE button state and what its listeners report. The fixture
 * builds the window and records every hover report, click report and onClick call into vectors and
 * a counter. It also offers enter, press, release and leave helpers that each send one mouse
 * event, and the tests call them in the order a real pointer would. A release with Control and
 * Command held is expected to report nothing and not click, while other modifiers click as usual.
 */
#include "DisplayTestSupport.h"
#include "ThreadSafeButton.h"

#include <gtest/gtest.h>

using Zepsonic::ThreadSafeButton;

namespace
{
// One click-listener report, cut down to the press/release direction and the Control and Shift
// keys, so that a whole sequence of reports can be compared with a single EXPECT_EQ.
struct ClickReport
{
    bool isDown;
    bool ctrl, shift;

    bool operator== (const ClickReport& other) const noexcept
    {
        return isDown == other.isDown && ctrl == other.ctrl && shift == other.shift;
    }
};

// Lets gtest print a report when a comparison fails; bools print as digits, so a press with
// Control held shows as "(1 ctrl)".
std::ostream& operator<< (std::ostream& os, const ClickReport& r)
{
    return os << "(" << r.isDown << (r.ctrl ? " ctrl" : "") << (r.shift ? " shift" : "") << ")";
}

/** A window on the desktop holding one ThreadSafeButton, with recorders on everything the
    button reports. */
struct ThreadSafeButtonTest : public ::testing::Test
{
    ThreadSafeButtonTest()
    {
        uitest::parkRealPointer();
        host.setBounds (40, 40, 240, 120);
        host.addAndMakeVisible (button);
        button.setBounds (20, 20, 100, 40);
        // The host needs a peer for mouse events to reach the button, and the first test asserts
        // that it got one before it sends any.
        host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
        host.setVisible (true);

        // The recorders are attached only after the window is up, so they hold what arrives from
        // this point on.
        button.addHoverListener ([this] (bool over)
                                 { hovers.push_back (over); });
        button.addClickListener ([this] (bool down, juce::ModifierKeys mods)
                                 { clicks.push_back ({ down, mods.isCtrlDown(), mods.isShiftDown() }); });
        // Counts completed clicks, so a release that must not click can be checked by this count
        // staying put.
        button.onClick = [this]
        { ++clicked; };
    }

    ~ThreadSafeButtonTest() override { host.removeFromDesktop(); }

    // inside (50, 20) falls within the button's 100 by 40 size. outside (200, 100) falls within
    // the host's 240 by 120 size but past the button, which spans 20..120 by 20..60.
    void enter() { uitest::sendMouse (button, inside, {}); }
    void leave() { uitest::sendMouse (host, outside, {}); }
    // press holds the left button with the given keys, and release repeats the move with no
    // button, which ends the press.
    void press (juce::ModifierKeys keys = {}) { uitest::sendMouse (button, inside, left, keys); }
    void release (juce::ModifierKeys keys = {}) { uitest::sendMouse (button, inside, {}, keys); }

    const juce::ModifierKeys left{ juce::ModifierKeys::leftButtonModifier };
    const juce::Point<int> inside{ 50, 20 };
    const juce::Point<int> outside{ 200, 100 };

    juce::Component host;
    ThreadSafeButton button;
    std::vector<bool> hovers;
    std::vector<ClickReport> clicks;
    int clicked = 0;
};
} // namespace

TEST_F (ThreadSafeButtonTest, FlagsAndListenersFollowEnterPressReleaseLeave)
{
    ASSERT_NE (host.getPeer(), nullptr);

    enter();
    EXPECT_TRUE (button.isHovered());
    EXPECT_EQ (button.getState(), juce::Button::buttonOver);

    press();
    EXPECT_TRUE (button.isPressed());
    EXPECT_EQ (button.getState(), juce::Button::buttonDown);

    release();
    EXPECT_FALSE (button.isPressed());

    leave();
    EXPECT_FALSE (button.isHovered());
    EXPECT_EQ (button.getState(), juce::Button::buttonNormal);

    // Hovers hold only the enter and the leave, and clicks hold a press and a release with no
    // modifiers.
    EXPECT_EQ (hovers, (std::vector<bool>{ true, false }));
    EXPECT_EQ (clicks, (std::vector<ClickReport>{ { true, false, false }, { false, false, false } }));
    EXPECT_EQ (clicked, 1);
    EXPECT_TRUE (button.getToggleState()) << "a click toggles the button";
}

TEST_F (ThreadSafeButtonTest, ReleaseWithControlAndCommandProducesNoClick)
{
    // JUCE has no separate Command key on Linux and Windows: there it is the Control key, so
    // Control alone holds both.
    const juce::ModifierKeys controlAndCommand (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::commandModifier);
    enter();
    press (controlAndCommand);
    release (controlAndCommand);

    EXPECT_FALSE (button.isPressed());
    EXPECT_EQ (clicked, 0);
    EXPECT_FALSE (button.getToggleState());
    // Only the press is reported, with Control set; on Linux and Windows that one bit also stands
    // for Command.
    EXPECT_EQ (clicks, (std::vector<ClickReport>{ { true, true, false } })) << "the release is not reported";
    // The suppressed release leaves the state at buttonDown, and the leave below is what brings it
    // back to buttonNormal.
    EXPECT_EQ (button.getState(), juce::Button::buttonDown) << "the button stays down until the next mouse event";

    leave();
    EXPECT_EQ (button.getState(), juce::Button::buttonNormal);
}

TEST_F (ThreadSafeButtonTest, ReleaseWithOtherModifiersClicks)
{
    struct Case
    {
        const char* name;
        juce::ModifierKeys keys;
    };

    // Command-only and Control-only are listed only for macOS, where they are separate keys;
    // elsewhere either one alone would hold both and suppress the click.
    const Case cases[] = {
        { "none", {} },
        { "shift", juce::ModifierKeys (juce::ModifierKeys::shiftModifier) },
        { "alt", juce::ModifierKeys (juce::ModifierKeys::altModifier) },
#if JUCE_MAC
        { "command only", juce::ModifierKeys (juce::ModifierKeys::commandModifier) },
        { "control only", juce::ModifierKeys (juce::ModifierKeys::ctrlModifier) },
#endif
    };

    // Entered once; each case presses and releases at the same inside point.
    enter();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Baselines are taken per case, so each case must add exactly one click and exactly two
        // reports of its own.
        const auto before = clicked;
        clicks.clear();

        press (c.keys);
        release (c.keys);

        EXPECT_EQ (clicked, before + 1);
        // An ASSERT here ends the case before clicks[1] is indexed on a short vector.
        ASSERT_EQ (clicks.size(), 2u);
        EXPECT_FALSE (clicks[1].isDown);
        EXPECT_EQ (clicks[1].shift, c.keys.isShiftDown());
    }
}

TEST_F (ThreadSafeButtonTest, EveryPointCountsAsInside)
{
    // Even with click interception off, hitTest answers true for points far outside the bounds.
    button.setInterceptsMouseClicks (false, false);
    EXPECT_TRUE (button.hitTest (-5, -5));
    EXPECT_TRUE (button.hitTest (1000, 3));
}

TEST_F (ThreadSafeButtonTest, ListenerThatDeletesTheButtonEndsTheHandlingSafely)
{
    // Owned through a unique_ptr so that a listener can destroy the button in the middle of its
    // own click handling.
    auto doomed = std::make_unique<ThreadSafeButton>();
    host.addAndMakeVisible (*doomed);
    // The button spans 140..200 by 20..60 in the host, so the click at (160, 30) lands on it and
    // not on the fixture's button at 20..120.
    doomed->setBounds (140, 20, 60, 40);

    // Resets the test's owning pointer from buttonClicked, which destroys the button while it is
    // still dispatching.
    struct Deleter : public juce::Button::Listener
    {
        explicit Deleter (std::unique_ptr<ThreadSafeButton>& b)
            : target (b) {}
        void buttonClicked (juce::Button*) override { target.reset(); }
        std::unique_ptr<ThreadSafeButton>& target;
    } deleter (doomed);

    int laterListenerCalls = 0;
    doomed->addListener (&deleter);
    doomed->addClickListener ([&] (bool, juce::ModifierKeys)
                              { ++laterListenerCalls; });

    uitest::clickAt (host, { 160, 30 });

    EXPECT_EQ (doomed, nullptr);
    // One call means the click listener heard the press, and nothing ran after the button was
    // gone.
    EXPECT_EQ (laterListenerCalls, 1) << "told of the press, not of the release of a deleted button";
}
