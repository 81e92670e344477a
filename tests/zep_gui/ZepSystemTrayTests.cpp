/*
 * Tests ZepSystemTray: the items buildMenu gives for each window state, and how mouseDown handles
 * clicks. A right click opens the menu as the modal component, and a choice made in it calls one
 * of the menu model's functions. Other clicks go to the onMouseDown function. The fixture hooks
 * the model's show, hide and quit functions to record their names in calls, and works the open
 * menu with the keyboard.
 */
#include "TestSupport.h"
#include "ZepSystemTray.h"

#include <gtest/gtest.h>

namespace
{
juce::StringArray itemTextsOf (const juce::PopupMenu& menu)
{
    juce::StringArray texts;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        texts.add (juce::String (it.getItem().itemID) + " " + it.getItem().text + (it.getItem().isEnabled ? "" : " disabled") + (it.getItem().isTicked ? " ticked" : ""));

    return texts;
}

juce::MouseEvent clickOn (juce::Component& component, juce::ModifierKeys buttons)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // The event is at the component's origin, with the component as both its target and its
    // source, and a click count of 1.
    return juce::MouseEvent (source, {}, buttons,
                             juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY,
                             &component, &component, now, {}, now, 1, false);
}

const juce::ModifierKeys rightButton{ juce::ModifierKeys::rightButtonModifier };
const juce::ModifierKeys leftButton{ juce::ModifierKeys::leftButtonModifier };

struct TrayTest : public ::testing::Test
{
    TrayTest()
    {
        auto& model = tray->getMenuModel();
        model.showWindow = [this]
        { calls.add ("show"); };
        model.hideWindow = [this]
        { calls.add ("hide"); };
        model.quit = [this]
        { calls.add ("quit"); };
    }

    // Dismissing any menu left open keeps it from staying modal into the next test.
    ~TrayTest() override { juce::PopupMenu::dismissAllActiveMenus(); }

    /** The open tray menu: the modal component the right click put up. */
    static juce::Component* openMenu()
    {
        // Waits up to 2000 ms; returns null when no menu became modal.
        quorvanetest::runMessageLoopUntil ([]
                                           { return juce::Component::getCurrentlyModalComponent() != nullptr; },
                                           2000);
        return juce::Component::getCurrentlyModalComponent();
    }

    /** Picks an item of the open menu with the keyboard, as a user can. */
    static void choose (int itemNumber)
    {
        auto* menu = openMenu();
        ASSERT_NE (menu, nullptr);

        // From nothing selected, n presses of the down key reach item n, and return picks it.
        for (int i = 0; i < itemNumber; ++i)
            menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));

        menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    }

    std::unique_ptr<ZepSystemTray> tray = std::make_unique<ZepSystemTray>();
    juce::StringArray calls;
};
} // namespace

TEST (ZepSystemTrayMenu, ItemsReadShowOrHideAndQuit)
{
    EXPECT_EQ (itemTextsOf (ZepSystemTray::buildMenu (false)), juce::StringArray ({ "1 Show", "2 Quit" }));
    EXPECT_EQ (itemTextsOf (ZepSystemTray::buildMenu (true)), juce::StringArray ({ "1 Hide", "2 Quit" }));
}

TEST_F (TrayTest, RightClickMenuChoicesReachTheModel)
{
    struct Case
    {
        const char* name;
        std::function<bool()> isWindowShown;
        int item;
        juce::String expectedCall;
    };

    // A null isWindowShown is treated as a hidden window, so the first item offers Show.
    const Case cases[] = {
        { "window state unknown: Show", nullptr, 1, "show" },
        { "window hidden: Show", []
          { return false; },
          1, "show" },
        { "window shown: Hide", []
          { return true; },
          1, "hide" },
        { "Quit", nullptr, 2, "quit" },
    };

    for (const auto& c : cases)
    {
        calls.clear();
        tray->isWindowShown = c.isWindowShown;
        tray->mouseDown (clickOn (*tray, rightButton));
        choose (c.item);

        // The chosen item reaches the model through the message loop, so the loop is pumped until
        // a call is recorded.
        EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                        { return !calls.isEmpty(); },
                                                        2000))
            << c.name;
        EXPECT_EQ (calls, juce::StringArray (c.expectedCall)) << c.name;
    }
}

TEST_F (TrayTest, ADismissedMenuOrAGoneTrayCallsNothing)
{
    tray->mouseDown (clickOn (*tray, rightButton));
    ASSERT_NE (openMenu(), nullptr);
    // true here means a menu was open to dismiss.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    quorvanetest::runMessageLoopFor (100);
    EXPECT_TRUE (calls.isEmpty()) << "dismissed";

    tray->mouseDown (clickOn (*tray, rightButton));
    ASSERT_NE (openMenu(), nullptr);
    // The tray is deleted while its menu is still open, and Quit is then chosen.
    tray.reset();
    choose (2);
    quorvanetest::runMessageLoopFor (100);
    EXPECT_TRUE (calls.isEmpty()) << "the tray was deleted while its menu was open";
}

TEST_F (TrayTest, OtherClicksGoToTheOwner)
{
    // With onMouseDown unset, a left click opens no menu and does nothing else.
    tray->mouseDown (clickOn (*tray, leftButton));
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "no menu without an owner function either";

    int ownerClicks = 0;
    tray->onMouseDown = [&] (const juce::MouseEvent& e)
    {
        ++ownerClicks;
        EXPECT_TRUE (e.mods.isLeftButtonDown());
    };
    tray->mouseDown (clickOn (*tray, leftButton));

    EXPECT_EQ (ownerClicks, 1);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}
