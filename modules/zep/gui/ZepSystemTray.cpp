/*
 * Routes tray clicks: a right click opens an asynchronous menu built from the window state, and
 * other clicks go to onMouseDown. A weak reference carries the menu's result to the model, which
 * calls the show, hide or quit function.
 */
#include "ZepSystemTray.h"

ZepSystemTray::ZepSystemTray()
    : menuModel (std::make_unique<MenuModel> (*this))
{
}

ZepSystemTray::~ZepSystemTray()
{
    // Cleared first: a menu still open finds the tray gone and delivers nothing.
    masterReference.clear();
    menuModel.reset();
}

juce::PopupMenu ZepSystemTray::buildMenu (bool shown)
{
    juce::PopupMenu menu;
    menu.addItem (showOrHideItem, shown ? "Hide" : "Show");
    menu.addItem (quitItem, "Quit");
    return menu;
}

void ZepSystemTray::mouseDown (const juce::MouseEvent& e)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (!e.mods.isRightButtonDown())
    {
        if (onMouseDown != nullptr)
            onMouseDown (e);

        return;
    }

    const auto mousePosition = juce::Desktop::getMousePosition();
    // A zero-size target area at the pointer opens the menu at the cursor.
    const auto options = juce::PopupMenu::Options().withTargetScreenArea ({ mousePosition.x, mousePosition.y, 0, 0 });

    buildMenu (windowShown()).showMenuAsync (options, [weak = juce::WeakReference<ZepSystemTray> (this)] (int result)
                                             {
                                                 auto* self = weak.get();

                                                 // A result of 0 or less means the menu closed
                                                 // without a choice.
                                                 if (self == nullptr || result <= 0)
                                                     return;

                                                 self->menuModel->menuItemSelected (result, trayMenuIndex); });
}

juce::PopupMenu ZepSystemTray::MenuModel::getMenuForIndex (int, const juce::String&)
{
    return buildMenu (tray.windowShown());
}

void ZepSystemTray::MenuModel::menuItemSelected (int menuItemID, int)
{
    const std::function<void()>* action = nullptr;

    // Show or hide is decided by the window state when the choice arrives, not when the menu was
    // built; an unset function is skipped.
    if (menuItemID == quitItem)
        action = &quit;
    else if (menuItemID == showOrHideItem)
        action = tray.windowShown() ? &hideWindow : &showWindow;

    if (action != nullptr && *action != nullptr)
        (*action)();
}
