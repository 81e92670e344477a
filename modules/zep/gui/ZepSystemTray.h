/*
    ZepSystemTray: a notification-area icon for an application whose window can be shown and
    hidden. A right click opens a menu with "Show" (or "Hide" while the window shows) and
    "Quit"; the choice goes to the tray's menu model. Any other click goes to onMouseDown.

    Owned by the application object. Message thread only. A menu still open when the tray is
    destroyed delivers nothing.
*/

#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>

class ZepSystemTray : public juce::SystemTrayIconComponent
{
public:
    enum MenuItem
    {
        showOrHideItem = 1,
        quitItem = 2
    };

    /** The top-level menu index the model receives for a choice made in the tray menu. */
    static constexpr int trayMenuIndex = -3;

    /** Carries out a menu choice: item 1 hides the window while the tray reports it shown and
        shows it otherwise; item 2 quits. Each function is optional. */
    class MenuModel : public juce::MenuBarModel
    {
    public:
        explicit MenuModel (ZepSystemTray& trayToAsk)
            : tray (trayToAsk) {}

        std::function<void()> showWindow;
        std::function<void()> hideWindow;
        std::function<void()> quit;

        juce::StringArray getMenuBarNames() override { return {}; }
        juce::PopupMenu getMenuForIndex (int, const juce::String&) override;
        void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

    private:
        ZepSystemTray& tray;
    };

    ZepSystemTray();
    ~ZepSystemTray() override;

    /** Called for clicks without the right button. */
    std::function<void (const juce::MouseEvent&)> onMouseDown;

    /** True while the application window shows; unset counts as hidden. */
    std::function<bool()> isWindowShown;

    MenuModel& getMenuModel() noexcept { return *menuModel; }

    /** The tray menu: item 1 "Hide" when the window shows, else "Show"; item 2 "Quit". */
    static juce::PopupMenu buildMenu (bool windowShown);

    bool windowShown() const { return isWindowShown != nullptr && isWindowShown(); }

    void mouseDown (const juce::MouseEvent& e) override;

private:
    std::unique_ptr<MenuModel> menuModel;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ZepSystemTray)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZepSystemTray)
};
