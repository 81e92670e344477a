#include "GlobalMouseMonitor.h"

#include "internal/StatusBarState.h"
#include "internal/XConnection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace StatusBar::GlobalMouseMonitor
{
namespace
{
    constexpr int leftButton = 1;
    constexpr int rightButton = 3;

    bool isInsideShownWindow (Display* display, Window root, Window window, int rootX, int rootY)
    {
        XWindowAttributes attributes{};

        if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            return false;

        // Asked now, not remembered: a panel moves its icons whenever it rearranges them.
        int x = 0, y = 0;
        Window child = None;
        XTranslateCoordinates (display, window, root, 0, 0, &x, &y, &child);
        return juce::Rectangle<int> (x, y, attributes.width, attributes.height).contains (rootX, rootY);
    }

    // Whether a point of the root window lies on one of this program's own shown windows, the
    // status item's icon wherever its host has put it among them: clicks there are not another
    // application's.
    bool isOnOwnWindow (Display* display, Window root, int rootX, int rootY)
    {
        for (const auto window : Internal::getState().statusItemWindows)
            if (isInsideShownWindow (display, root, (Window) window, rootX, rootY))
                return true;

        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            auto* component = desktop.getComponent (i);
            auto* peer = component != nullptr ? component->getPeer() : nullptr;

            if (peer != nullptr && component->isVisible() && isInsideShownWindow (display, root, (Window) peer->getNativeHandle(), rootX, rootY))
                return true;
        }

        return false;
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
        }

    private:
        RawButtonPresses (std::shared_ptr<Internal::XConnection> connection, int opcode)
            : x (std::move (connection)), xinputOpcode (opcode)
        {
            listenerId = x->addListener ([this] (XEvent& event)
                                         { handleEvent (event); });
            selectRawButtonPresses (true);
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

            if (isPointerOnOwnWindow())
                return;

            Internal::callGlobalMouseMonitors();
        }

        bool isPointerOnOwnWindow() const
        {
            auto* display = x->getDisplay();
            Window root = None, child = None;
            int rootX = 0, rootY = 0, winX = 0, winY = 0;
            unsigned int buttons = 0;

            if (!XQueryPointer (display, x->getRootWindow(), &root, &child, &rootX, &rootY, &winX, &winY, &buttons))
                return false;

            return isOnOwnWindow (display, x->getRootWindow(), rootX, rootY);
        }

        std::shared_ptr<Internal::XConnection> x;
        const int xinputOpcode;
        Internal::XConnection::ListenerId listenerId = 0;
    };

    std::unique_ptr<RawButtonPresses>& getRawButtonPresses()
    {
        static std::unique_ptr<RawButtonPresses> presses;
        return presses;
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

    return token;
}

void remove (Token token)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto& state = Internal::getState();
    state.monitors.erase (token);

    if (state.monitors.empty())
        getRawButtonPresses().reset();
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
