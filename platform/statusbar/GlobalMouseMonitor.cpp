#include "GlobalMouseMonitor.h"

#include "internal/JuceEventDrain.h"
#include "internal/StatusBarState.h"
#include "internal/XConnection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <algorithm>
#include <map>
#include <vector>

namespace StatusBar::GlobalMouseMonitor
{
namespace
{
    constexpr int leftButton = 1;
    constexpr int rightButton = 3;

    // This program's own windows: the status items' icons wherever their hosts have put them,
    // and the native windows of its components on the desktop.
    std::vector<Window> getOwnWindows()
    {
        std::vector<Window> windows;

        for (const auto window : Internal::getState().statusItemWindows)
            windows.push_back ((Window) window);

        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* peer = desktop.getComponent (i) != nullptr ? desktop.getComponent (i)->getPeer() : nullptr)
                windows.push_back ((Window) peer->getNativeHandle());

        return windows;
    }

    // Other applications' button presses, as XInput2 raw events on the root window: they are
    // reported without grabbing the pointer, so the other application still gets its click.
    class RawButtonPresses
    {
    public:
        static std::unique_ptr<RawButtonPresses> start()
        {
            auto x = Internal::XConnection::acquire();

            if (x == nullptr)
                return nullptr;

            int opcode = 0, firstEvent = 0, firstError = 0;

            if (!XQueryExtension (x->getDisplay(), "XInputExtension", &opcode, &firstEvent, &firstError))
                return nullptr;

            int major = 2, minor = 0;

            if (XIQueryVersion (x->getDisplay(), &major, &minor) != Success)
                return nullptr;

            return std::unique_ptr<RawButtonPresses> (new RawButtonPresses (std::move (x), opcode));
        }

        ~RawButtonPresses()
        {
            x->removeListener (listenerId);
            selectRawButtonPresses (false);

            for (const auto& watched : pointerInside)
                stopWatching (watched.first);

            XFlush (x->getDisplay());

            // The replies waited for may have read events meant for the connection's other
            // listeners, the status item's clicks among them, into the queue.
            x->dispatchSoon();
        }

        /** Follows the pointer over the window from now on. */
        void watch (Window window)
        {
            if (pointerInside.count (window) == 0)
                pointerInside[window] = startWatching (window);

            // Sent before the window goes up, so that its crossings from then on are reported.
            XFlush (x->getDisplay());
            x->dispatchSoon();
        }

    private:
        RawButtonPresses (std::shared_ptr<Internal::XConnection> connection, int opcode)
            : x (std::move (connection)), xinputOpcode (opcode)
        {
            listenerId = x->addListener ([this] (XEvent& event)
                                         { handleEvent (event); });
            selectRawButtonPresses (true);
            watchNewOwnWindows();
        }

        void selectRawButtonPresses (bool shouldSelect)
        {
            unsigned char bits[XIMaskLen (XI_LASTEVENT)] = {};

            if (shouldSelect)
                XISetMask (bits, XI_RawButtonPress);

            XIEventMask mask{ XIAllMasterDevices, (int) sizeof (bits), bits };
            XISelectEvents (x->getDisplay(), x->getRootWindow(), &mask, 1);
            XFlush (x->getDisplay());
        }

        void handleEvent (XEvent& event)
        {
            watchNewOwnWindows();

            if (event.type == EnterNotify || event.type == LeaveNotify)
            {
                followPointer (event.xcrossing);
                return;
            }

            auto& cookie = event.xcookie;

            if (cookie.type != GenericEvent || cookie.extension != xinputOpcode || cookie.evtype != XI_RawButtonPress)
                return;

            int button = 0;

            if (XGetEventData (x->getDisplay(), &cookie))
            {
                button = static_cast<XIRawEvent*> (cookie.data)->detail;
                XFreeEventData (x->getDisplay(), &cookie);
            }

            // Wheel steps come as buttons 4 to 7, and only left and right clicks count.
            if (button != leftButton && button != rightButton)
                return;

            if (wasPointerOnOwnWindow())
                return;

            Internal::callGlobalMouseMonitors();
        }

        // A raw press carries no position, and the pointer may have moved on by the time it is
        // read here. The crossings of the own windows come on this connection in the server's
        // order with the presses, so they tell where the pointer was when the press happened.
        void followPointer (const XCrossingEvent& crossing)
        {
            const auto watched = pointerInside.find (crossing.window);

            if (watched == pointerInside.end())
                return;

            // Leaving into a child window of its own still leaves the pointer inside.
            if (crossing.type == EnterNotify)
                watched->second = true;
            else if (crossing.detail != NotifyInferior)
                watched->second = false;
        }

        bool wasPointerOnOwnWindow() const
        {
            for (const auto& [window, inside] : pointerInside)
                if (inside)
                    return true;

            return false;
        }

        // Asks for the crossings of every own window not yet followed, adding them to what this
        // connection already asks of the window, and starts from where the pointer is now; drops
        // the windows that are gone.
        void watchNewOwnWindows()
        {
            const auto windows = getOwnWindows();

            for (auto it = pointerInside.begin(); it != pointerInside.end();)
                it = std::find (windows.begin(), windows.end(), it->first) == windows.end() ? pointerInside.erase (it) : std::next (it);

            for (const auto window : windows)
                if (pointerInside.count (window) == 0)
                    pointerInside[window] = startWatching (window);

            XFlush (x->getDisplay());
        }

        // Reads whether the window is up only after asking for its crossings: a window mapped
        // under the pointer after the request reports its entry, and one mapped before it reads
        // as up, so no moment of a map (a tray host maps a new icon's window itself) loses the
        // pointer. The first read is for what this connection already asks of the window (the
        // icon's own events), which only this connection changes.
        bool startWatching (Window window)
        {
            auto* display = x->getDisplay();
            XWindowAttributes attributes{};

            if (XGetWindowAttributes (display, window, &attributes) == 0)
                return false;

            XSelectInput (display, window, attributes.your_event_mask | EnterWindowMask | LeaveWindowMask);

            if (const auto& hook = Internal::getState().onStartingToWatchAWindow)
                hook (window);

            if (XGetWindowAttributes (display, window, &attributes) == 0)
                return false;

            return attributes.map_state == IsViewable && isPointerIn (window);
        }

        // Whether the window, or one inside it, is the one the pointer is over: not merely its
        // area, which another application's window may cover.
        bool isPointerIn (Window window) const
        {
            auto* display = x->getDisplay();
            auto current = (Window) x->getRootWindow();

            while (current != None)
            {
                if (current == window)
                    return true;

                Window root = None, child = None;
                int rootX = 0, rootY = 0, windowX = 0, windowY = 0;
                unsigned int buttons = 0;

                if (!XQueryPointer (display, current, &root, &child, &rootX, &rootY, &windowX, &windowY, &buttons))
                    return false;

                current = child;
            }

            return false;
        }

        // The icon's window stays, and its other events still matter to its status item.
        void stopWatching (Window window)
        {
            XWindowAttributes attributes{};

            if (XGetWindowAttributes (x->getDisplay(), window, &attributes) != 0)
                XSelectInput (x->getDisplay(), window, attributes.your_event_mask & ~(EnterWindowMask | LeaveWindowMask));
        }

        std::shared_ptr<Internal::XConnection> x;
        const int xinputOpcode;
        Internal::XConnection::ListenerId listenerId = 0;
        std::map<Window, bool> pointerInside;
    };

    std::unique_ptr<RawButtonPresses>& getRawButtonPresses()
    {
        static std::unique_ptr<RawButtonPresses> presses;
        return presses;
    }

    // The program installs a monitor while it shows a popup, its only kind of window, so the
    // clicks JUCE must hear come while one is installed; with none, nothing wakes the program
    // to look at JUCE's queue.
    std::unique_ptr<Internal::JuceEventDrain>& getJuceEventDrain()
    {
        static std::unique_ptr<Internal::JuceEventDrain> drain;
        return drain;
    }
} // namespace

Token add (std::function<void()> handler)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto& state = Internal::getState();
    const auto token = ++state.lastToken;
    state.monitors[token] = std::move (handler);

    if (getRawButtonPresses() == nullptr)
        getRawButtonPresses() = RawButtonPresses::start();

    if (getJuceEventDrain() == nullptr)
        getJuceEventDrain() = std::make_unique<Internal::JuceEventDrain>();

    return token;
}

void watchOwnWindow (juce::Component& window)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* peer = window.getPeer();

    if (peer != nullptr && getRawButtonPresses() != nullptr)
        getRawButtonPresses()->watch ((Window) peer->getNativeHandle());
}

void remove (Token token)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto& state = Internal::getState();
    state.monitors.erase (token);

    if (state.monitors.empty())
    {
        getRawButtonPresses().reset();
        getJuceEventDrain().reset();
    }
}

} // namespace StatusBar::GlobalMouseMonitor

namespace StatusBar::Internal
{

void callGlobalMouseMonitors()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A handler may remove monitors (its own among them), so call from a copy of the list.
    std::vector<std::function<void()>> handlers;

    for (const auto& entry : getState().monitors)
        handlers.push_back (entry.second);

    for (auto& handler : handlers)
        if (handler)
            handler();
}

} // namespace StatusBar::Internal
