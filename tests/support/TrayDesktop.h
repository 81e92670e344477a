#pragma once

// A test's view of an X desktop with a system tray, on a connection of its own: starts and
// stops tray hosts (our own XEmbed host or Debian's trayer, with or without its strut) as
// separate processes, finds windows the way a user sees them (the docked tray icon, shown
// windows by name), clicks with the real pointer (XTest), opens a window of "another
// application", and publishes the desktop's work area as a window manager would. Test thread
// only.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <optional>
#include <vector>

namespace quorvanetest
{

enum class PanelEdge
{
    top,
    bottom,
    right
};

/** Where a window was when the desktop first showed it, and every place it was moved to
    after that, from what TrayDesktop::getRecordedWindows() recorded. */
struct ShownPlaces
{
    std::optional<juce::Rectangle<int>> whenFirstShown;
    std::vector<juce::Rectangle<int>> afterwards;
};

ShownPlaces findShownPlaces (const juce::StringArray& recorded, unsigned long window);

/** A tray host as its own process, along one edge of the screen: trayer along any, our own
    host along the top or the bottom. */
class TrayHostProcess
{
public:
    enum class Kind
    {
        ownXEmbedHost,
        trayer,
        trayerWithItsDefaults
    };

    static constexpr int panelHeight = 24;

    TrayHostProcess (Kind kind, PanelEdge edge);
    ~TrayHostProcess();

    /** Starts the host and waits until it owns the tray selection; false when it does not. */
    bool start();

    /** Ends the host at once (SIGKILL, as a crashing panel ends) and waits for its end. */
    void kill();

    /** Whether the host's panel reserves its strip of the screen (a strut): trayer asked to
        does; trayer with its default options and our own host leave it in the work area. */
    bool reservesItsStrip() const { return kind == Kind::trayer; }

    const Kind kind;
    const PanelEdge edge;

private:
    std::unique_ptr<juce::ChildProcess> process;
};

/** A compositing manager (Debian's xcompmgr, without shadows) as its own process: it redirects
    every window off screen and paints the screen from them, blending transparent pixels. */
class CompositorProcess
{
public:
    CompositorProcess() = default;
    ~CompositorProcess();

    /** Starts xcompmgr and waits until it owns the screen's compositing-manager selection;
        false when it does not. */
    bool start();

    /** Ends the compositor and waits for its end. */
    void stop();

private:
    std::unique_ptr<juce::ChildProcess> process;
};

/** A bare tray host on a connection of its own, as some panels are: it docks the icons that
    ask into a strip along the top edge but keeps none in its save-set, so that its end
    destroys them with it. Test thread only; it takes icons in while dispatch() runs. */
class BareTrayHost
{
public:
    BareTrayHost();
    ~BareTrayHost();

    /** Owns the tray selection and announces itself; false without a display. */
    bool start();

    /** Takes in the icons that asked to dock since the last call. */
    void dispatch();

    /** Ends the host's connection, and with it its windows and the icons inside them. */
    void kill();

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
};

class TrayDesktop
{
public:
    TrayDesktop();
    ~TrayDesktop();

    juce::Rectangle<int> getScreenBounds() const;

    /** The screen without a panel of that height (its thickness) along that edge. */
    juce::Rectangle<int> getAreaBeside (PanelEdge edge, int panelHeight) const;

    /** Publishes the area as the desktop's work area (_NET_WORKAREA of desktop 0). */
    void setWorkArea (juce::Rectangle<int> area);

    /** Sets a CARDINAL property of the root window, as a window manager publishes its
        areas; an empty list removes the property. Removed again when this object goes. */
    void setRootCardinals (const char* propertyName, const std::vector<long>& values);

    /** Publishes desktop settings of whole numbers (e.g. "Gdk/WindowScalingFactor", 2) as an
        XSETTINGS manager does (XFCE's, MATE's, xsettingsd): owns the screen's
        "_XSETTINGS_S<n>" selection and gives their values in its "_XSETTINGS_SETTINGS"
        property, until this object goes. */
    void publishXSettings (const std::vector<std::pair<juce::String, int>>& settings);

    /** Owns the selection of that name (e.g. "_NET_WM_CM_S0", as a compositing manager does)
        until released or until this object goes. */
    void ownSelection (const char* selectionName);
    void releaseSelection (const char* selectionName);

    /** Starts counting the windows made as children of the root window from now on. */
    void startCountingNewWindows();
    int countNewWindows();

    /** Starts noting what happens to the windows made as children of the root window (made,
        placed, shown, hidden, destroyed), in the order the server reports it; not together
        with startCountingNewWindows, which reads the same events. */
    void startRecordingWindows();

    /** What has happened to them since, a line each, e.g. "0x400010 shown". */
    juce::StringArray getRecordedWindows();

    /** Whether the point (in the window's own coordinates) lies inside the window's shape. */
    bool shapeContains (unsigned long window, juce::Point<int> point) const;

    /** The colour shown at that point of the screen. */
    juce::Colour getScreenPixel (juce::Point<int> point) const;

    /** What the screen shows in that area, as a user sees it. */
    juce::Image grabScreen (juce::Rectangle<int> area) const;

    /** How many pixels of the area stand out from the screen just left of it, as a tray
        icon's drawing stands out from its panel; 0 unless the area and that column lie wholly
        on the screen. */
    int countPixelsStandingOut (juce::Rectangle<int> area) const;

    /** Paints the desktop's background (the root window) in one colour, as a wallpaper, and
        publishes it as wallpaper setters do, so that a compositing manager paints it too. */
    void setBackground (juce::Colour colour);

    /** The window that owns the system-tray selection now, 0 when none does. */
    unsigned long getTrayOwner() const;

    /** The shown tray icon docked inside another window (an XEmbed client), in root
        coordinates; none while no icon is docked. */
    std::optional<juce::Rectangle<int>> findDockedIcon() const;

    /** The number of windows that say they are XEmbed clients (tray icons), docked or not. */
    int countTrayIconWindows() const;

    /** The docked tray icon's window; none while no icon is docked. */
    std::optional<unsigned long> findDockedIconWindow() const;

    /** A tray icon's window that no host has taken in, still a child of the root window; none
        while there is none. */
    std::optional<unsigned long> findUndockedIconWindow() const;

    /** Moves the window there and maps it, as a tray host shows an icon it has taken in. */
    void showWindowAt (unsigned long window, juce::Point<int> topLeft);

    /** The shown top-level window with that name; none while none shows. */
    std::optional<unsigned long> findShownWindowId (const juce::String& name) const;

    /** The window's WM_CLASS: its instance name, then its class; empty without one. */
    juce::StringArray getWindowClass (unsigned long window) const;

    /** The window's CARDINAL property of that name; empty without one. */
    std::vector<long> getWindowCardinals (unsigned long window, const char* propertyName) const;

    /** Moves the window that holds the docked icon by offset inside its own parent and
        shows it anew there, as a host that lets its icon reach out of its place does; false
        while no icon is docked. */
    bool moveDockedIconsPlace (juce::Point<int> offset);

    /** The shown top-level window with that name, in root coordinates. */
    std::optional<juce::Rectangle<int>> findShownWindow (const juce::String& name) const;

    /** Moves the real pointer there. */
    void movePointer (juce::Point<int> position);

    /** Moves the real pointer there and presses and releases the left button. */
    void click (juce::Point<int> position);

    /** Opens and shows a plain window of this connection's own, as another application would. */
    void openOtherWindow (juce::Rectangle<int> bounds);

    /** Waits, running the message loop, until find gives a rectangle that isFinal accepts and
        that has then kept its place for a moment; what find gives last (none after the time-out
        of waitFor). Panels grow around a new icon after they have taken it in, and a window is
        placed after it has gone up, which on a busy machine can come well after it first shows. */
    static std::optional<juce::Rectangle<int>> waitUntilSettled (const std::function<std::optional<juce::Rectangle<int>>()>& find,
                                                                 const std::function<bool (juce::Rectangle<int>)>& isFinal);

    /** Waits, running the message loop, until the condition holds; false after timeoutMs. */
    static bool waitFor (const std::function<bool()>& condition, int timeoutMs = 10000);

private:
    struct Connection;
    std::unique_ptr<Connection> connection;

    void publishWallpaper (juce::Colour colour);

    TrayDesktop (const TrayDesktop&) = delete;
    TrayDesktop& operator= (const TrayDesktop&) = delete;
};

} // namespace quorvanetest
