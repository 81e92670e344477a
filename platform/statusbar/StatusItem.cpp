#include "StatusItem.h"

#include "DisplayAreas.h"
#include "internal/StatusBarState.h"
#include "internal/XConnection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <array>
#include <unistd.h>

namespace StatusBar
{

// The icon as the program and its tests see it: where it stands on the screen (its bounds, in
// logical pixels as JUCE's screen positions are), whether it is shown (visible), its image and
// what a mouse-down on it does. It never goes onto the desktop itself: JUCE's windows rewrite
// their size hints whenever they move, and a tray host that reads them then docks the icon one
// pixel wide. Its window in the tray is the Docking's own.
class StatusItem::Icon : public juce::Component
{
public:
    explicit Icon (std::function<void (const juce::MouseEvent&)> handler)
        : onMouseDown (std::move (handler))
    {
        setSize (iconSize, iconSize);
        Internal::getState().statusItemIcons.add (this);
    }

    ~Icon() override
    {
        Internal::getState().statusItemIcons.removeFirstMatchingValue (this);
    }

    void mouseDown (const juce::MouseEvent& event) override
    {
        if (onMouseDown)
            onMouseDown (event);
    }

    juce::Image image;

private:
    std::function<void (const juce::MouseEvent&)> onMouseDown;
};

namespace
{
    constexpr long systemTrayRequestDock = 0;
    constexpr long xembedVersion = 0;
    constexpr long xembedMapped = 1;
    constexpr unsigned int leftButton = 1;
    constexpr unsigned int rightButton = 3;

    Atom getAtom (Display* display, const char* name)
    {
        return XInternAtom (display, name, False);
    }

    Atom getTraySelection (Internal::XConnection& x)
    {
        const auto name = "_NET_SYSTEM_TRAY_S" + std::to_string (x.getScreenNumber());
        return getAtom (x.getDisplay(), name.c_str());
    }

    // The icon's size in the screen's pixels: iconSize logical pixels at the scale of the main
    // display, as the icon's window has yet to go onto one.
    int getIconSizeOnScreen()
    {
        const auto* main = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        return juce::jmax (1, juce::roundToInt (StatusItem::iconSize * (main != nullptr ? main->scale : 1.0)));
    }

    // The size the icon asks for: hosts size its place in the tray from these hints when they
    // take it in, so they are set before the dock request.
    void setSizeHints (Display* display, Window window, int size)
    {
        XSizeHints hints{};
        hints.flags = PMinSize | PBaseSize;
        hints.min_width = hints.min_height = size;
        hints.base_width = hints.base_height = size;
        XSetWMNormalHints (display, window, &hints);
    }

    void setXEmbedInfo (Display* display, Window window)
    {
        const long info[] = { xembedVersion, xembedMapped };
        const auto atom = getAtom (display, "_XEMBED_INFO");
        XChangeProperty (display, window, atom, atom, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (info), 2);
    }

    // What tray hosts and panels read to name, sort or filter their items and to find an
    // item's process: the class as the program's other windows carry it (JUCE gives them the
    // application's name as instance and class), and this process's id.
    void setClassAndProcess (Display* display, Window window)
    {
        if (auto* app = juce::JUCEApplicationBase::getInstance())
        {
            auto name = app->getApplicationName().toStdString();
            XClassHint hint{ name.data(), name.data() };
            XSetClassHint (display, window, &hint);
        }

        const long pid = (long) getpid();
        XChangeProperty (display, window, getAtom (display, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (&pid), 1);
    }

    void sendDockRequest (Display* display, Window manager, Window window)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = manager;
        event.xclient.message_type = getAtom (display, "_NET_SYSTEM_TRAY_OPCODE");
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = systemTrayRequestDock;
        event.xclient.data.l[2] = (long) window;
        XSendEvent (display, manager, False, NoEventMask, &event);
    }

    // Keeps the X errors of one connection's requests from being reported while it lives;
    // other connections' errors go on to the handler that was there. For the requests on the
    // icon's window: its host may end, taking the window along or handing it back to the root
    // window, between any two of them, and no request can ask first without the same race.
    class ScopedErrorTrap
    {
    public:
        explicit ScopedErrorTrap (Display* displayToTrap)
            : display (displayToTrap)
        {
            XSync (display, False);
            trapped = display;
            previous = XSetErrorHandler (ignoreTrapped);
        }

        ~ScopedErrorTrap()
        {
            XSync (display, False);
            XSetErrorHandler (previous);
            trapped = nullptr;
        }

    private:
        static int ignoreTrapped (Display* errorDisplay, XErrorEvent* error)
        {
            if (errorDisplay == trapped || previous == nullptr)
                return 0;

            return previous (errorDisplay, error);
        }

        Display* display;
        static inline Display* trapped = nullptr;
        static inline XErrorHandler previous = nullptr;

        JUCE_DECLARE_NON_COPYABLE (ScopedErrorTrap)
    };

    int getShift (unsigned long mask)
    {
        int shift = 0;

        while (mask != 0 && (mask & 1) == 0)
        {
            mask >>= 1;
            ++shift;
        }

        return shift;
    }

    // Blends the icon over what the window shows of its parent (its background is the
    // parent's), pixel by pixel, so that its soft edges meet the panel's colour.
    void blendOver (XImage& target, const juce::Image& icon)
    {
        const juce::Image::BitmapData pixels (icon, juce::Image::BitmapData::readOnly);
        const auto shifts = std::array<int, 3>{ getShift (target.red_mask), getShift (target.green_mask), getShift (target.blue_mask) };

        for (int y = 0; y < juce::jmin (target.height, icon.getHeight()); ++y)
        {
            for (int xPos = 0; xPos < juce::jmin (target.width, icon.getWidth()); ++xPos)
            {
                const auto colour = pixels.getPixelColour (xPos, y);
                const auto behind = XGetPixel (&target, xPos, y);
                const auto under = juce::Colour ((juce::uint8) ((behind & target.red_mask) >> shifts[0]),
                                                 (juce::uint8) ((behind & target.green_mask) >> shifts[1]),
                                                 (juce::uint8) ((behind & target.blue_mask) >> shifts[2]));
                const auto shown = under.overlaidWith (colour);
                XPutPixel (&target, xPos, y,
                           ((unsigned long) shown.getRed() << shifts[0]) | ((unsigned long) shown.getGreen() << shifts[1]) | ((unsigned long) shown.getBlue() << shifts[2]));
            }
        }
    }
} // namespace

// The icon's window in the tray, an XEmbed client of the freedesktop system-tray protocol on
// the layer's own connection. It docks when a tray manager exists or arrives (its MANAGER
// message on the root window) and, when the manager ends, gives up its window and docks anew
// with the next one, so that a panel that starts late or restarts shows the icon.
class StatusItem::Docking
{
public:
    Docking (std::shared_ptr<Internal::XConnection> connection, Icon& iconToShow)
        : x (std::move (connection)), icon (iconToShow), traySelection (getTraySelection (*x))
    {
        auto* display = x->getDisplay();
        managerAtom = getAtom (display, "MANAGER");

        XWindowAttributes attributes{};
        XGetWindowAttributes (display, x->getRootWindow(), &attributes);
        XSelectInput (display, x->getRootWindow(), attributes.your_event_mask | StructureNotifyMask);

        listenerId = x->addListener ([this] (XEvent& event)
                                     { handleEvent (event); });

        dockWith (findManager());
    }

    ~Docking()
    {
        x->removeListener (listenerId);
        destroyWindow();
        x->sync();
    }

    void repaint()
    {
        paintWindow();
        x->dispatchSoon();
    }

    // Reads where the window stands now: a host that moves or grows its panel moves the icon
    // without telling it, as its place inside the panel stays the same.
    void refreshBounds()
    {
        if (window == None)
            return;

        updateBounds();
        x->dispatchSoon();
    }

private:
    Window findManager()
    {
        auto* display = x->getDisplay();

        // Grabbed, so that the manager cannot go between asking and watching it.
        XGrabServer (display);
        const auto owner = XGetSelectionOwner (display, traySelection);

        if (owner != None)
            XSelectInput (display, owner, StructureNotifyMask);

        XUngrabServer (display);
        x->sync();
        return owner;
    }

    void createWindow()
    {
        auto* display = x->getDisplay();
        XSetWindowAttributes attributes{};
        attributes.background_pixmap = ParentRelative;
        attributes.event_mask = ExposureMask | ButtonPressMask | StructureNotifyMask;

        const auto size = (unsigned) getIconSizeOnScreen();
        window = XCreateWindow (display, x->getRootWindow(), 0, 0, size, size, 0,
                                CopyFromParent, InputOutput, nullptr, CWBackPixmap | CWEventMask, &attributes);
        XStoreName (display, window, "Quorvane Hub");
        Internal::getState().statusItemWindows.push_back (window);
        setSizeHints (display, window, (int) size);
        setClassAndProcess (display, window);
        setXEmbedInfo (display, window);
    }

    // Whether the server has destroyed the window already: a host that ends without keeping
    // its icons in its save-set takes them along. Its end is over by the time its manager's
    // end reaches us, so once synced the window's own DestroyNotify is here if it went.
    bool isWindowGone()
    {
        auto* display = x->getDisplay();
        XSync (display, False);

        XEvent event;
        return XCheckTypedWindowEvent (display, window, DestroyNotify, &event) == True;
    }

    void forgetWindow()
    {
        auto& windows = Internal::getState().statusItemWindows;
        windows.erase (std::remove (windows.begin(), windows.end(), window), windows.end());
        window = None;
        icon.setVisible (false);
    }

    void destroyWindow()
    {
        icon.setVisible (false);

        if (window == None)
            return;

        if (!isWindowGone())
            XDestroyWindow (x->getDisplay(), window);

        forgetWindow();
    }

    void dockWith (Window newManager)
    {
        destroyWindow();
        manager = newManager;

        if (manager == None)
            return;

        // A fresh window per manager: the one a departed manager held may have been handed
        // back to the root window and mapped there.
        createWindow();
        sendDockRequest (x->getDisplay(), manager, window);
        icon.setVisible (true);
        x->sync();
    }

    juce::Rectangle<int> getRootBounds (Window windowToFind)
    {
        XWindowAttributes attributes{};

        if (XGetWindowAttributes (x->getDisplay(), windowToFind, &attributes) == 0)
            return {};

        int rootX = 0, rootY = 0;
        Window child = None;
        XTranslateCoordinates (x->getDisplay(), windowToFind, x->getRootWindow(), 0, 0, &rootX, &rootY, &child);
        return { rootX, rootY, attributes.width, attributes.height };
    }

    // The icon's bounds follow its window in logical pixels, every one the window touches: JUCE's
    // screen positions (the pointer's, the program's windows') are in those, and a window kept
    // off the bounds is kept off each of the window's own pixels at any scale.
    void updateBounds()
    {
        const ScopedErrorTrap trap (x->getDisplay());

        if (const auto bounds = getRootBounds (window); !bounds.isEmpty())
            icon.setBounds (toLogical (bounds, Rounding::covering));
    }

    // The part of the window that the screen can show, in the window's own coordinates: the
    // window cut by each of its ancestors and by the screen. A host may leave its icon
    // reaching out of its place, and the server reads back only what it can show.
    juce::Rectangle<int> getVisiblePart()
    {
        const auto root = (Window) x->getRootWindow();
        const auto own = getRootBounds (window);
        auto visible = own.getIntersection (getRootBounds (root));

        for (auto current = window; current != root && !visible.isEmpty();)
        {
            Window rootReturn = None, parent = None;
            Window* children = nullptr;
            unsigned int count = 0;

            if (XQueryTree (x->getDisplay(), current, &rootReturn, &parent, &children, &count) == 0)
                return {};

            if (children != nullptr)
                XFree (children);

            if (parent != root)
                visible = visible.getIntersection (getRootBounds (parent));

            current = parent;
        }

        return visible - own.getPosition();
    }

    // Reads back what the viewable window shows of its parent, where it can be seen; null
    // when nothing of it can. Grabbed, so that the host cannot move it between the two.
    XImage* readShownPart (juce::Rectangle<int>& part)
    {
        auto* display = x->getDisplay();
        XGrabServer (display);

        XWindowAttributes attributes{};
        XImage* shown = nullptr;

        if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable)
        {
            part = getVisiblePart();

            if (!part.isEmpty())
                shown = XGetImage (display, window, part.getX(), part.getY(), (unsigned) part.getWidth(), (unsigned) part.getHeight(), AllPlanes, ZPixmap);
        }

        XUngrabServer (display);
        XFlush (display);
        return shown;
    }

    void paintWindow()
    {
        auto* display = x->getDisplay();
        const ScopedErrorTrap trap (display);
        XWindowAttributes attributes{};

        if (window == None || XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            return;

        XClearWindow (display, window);
        juce::Rectangle<int> part;
        auto* shown = readShownPart (part);

        if (shown == nullptr)
            return;

        juce::Image drawn (juce::Image::ARGB, attributes.width, attributes.height, true);

        if (icon.image.isValid())
        {
            juce::Graphics g (drawn);
            g.drawImage (icon.image, drawn.getBounds().toFloat(), juce::RectanglePlacement::centred);
        }

        blendOver (*shown, drawn.getClippedImage (part));
        auto* gc = XCreateGC (display, window, 0, nullptr);
        XPutImage (display, window, gc, shown, 0, 0, part.getX(), part.getY(), (unsigned) part.getWidth(), (unsigned) part.getHeight());
        XFreeGC (display, gc);
        XDestroyImage (shown);
        XFlush (display);
    }

    void handleIconWindowEvent (XEvent& event)
    {
        // What happened to the window before a host that ended took it along comes in first.
        if (event.type != DestroyNotify && isWindowGone())
        {
            forgetWindow();
            return;
        }

        switch (event.type)
        {
            case Expose:
                if (event.xexpose.count == 0)
                    paintWindow();
                break;

            case ConfigureNotify:
            case ReparentNotify:
            case MapNotify:
                updateBounds();
                break;

            case DestroyNotify:
                forgetWindow();
                break;

            case ButtonPress:
                if (event.xbutton.button == leftButton || event.xbutton.button == rightButton)
                    Internal::deliverMouseDown (icon, event.xbutton.button == leftButton);
                break;

            default:
                break;
        }
    }

    void handleEvent (XEvent& event)
    {
        if (window != None && event.xany.window == window)
        {
            handleIconWindowEvent (event);
            return;
        }

        if (event.type == ClientMessage && event.xclient.message_type == managerAtom && (Atom) event.xclient.data.l[1] == traySelection)
        {
            dockWith (findManager());
            return;
        }

        // A manager that ends hands the icon back to the root window; the next one gets a new one.
        if (event.type == DestroyNotify && manager != None && event.xdestroywindow.window == manager)
            dockWith (findManager());
    }

    std::shared_ptr<Internal::XConnection> x;
    Icon& icon;
    const Atom traySelection;
    Atom managerAtom = None;
    Window manager = None;
    Window window = None;
    Internal::XConnection::ListenerId listenerId = 0;
};

StatusItem::StatusItem (std::function<void (const juce::MouseEvent&)> onMouseDown)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto connection = Internal::XConnection::acquire();

    if (connection == nullptr)
        return;

    icon = std::make_unique<Icon> (std::move (onMouseDown));

    if (Internal::getState().simulatedTrayHost)
    {
        // A test's stand-in host takes in no icons: the icon counts as shown at its place.
        icon->setVisible (true);
        return;
    }

    docking = std::make_unique<Docking> (std::move (connection), *icon);
}

StatusItem::~StatusItem()
{
    JUCE_ASSERT_MESSAGE_THREAD
    docking.reset();
}

void StatusItem::setIconImage (const juce::Image& image)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (icon == nullptr)
        return;

    icon->image = image;

    if (docking != nullptr)
        docking->repaint();
}

bool StatusItem::isShowing() const
{
    return icon != nullptr && icon->isVisible();
}

juce::Rectangle<int> StatusItem::getScreenBounds() const
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (!isShowing())
        return {};

    if (docking != nullptr)
        docking->refreshBounds();

    return icon->getBounds();
}

} // namespace StatusBar
