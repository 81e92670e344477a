/*
 * Drives an X display for tray tests through Xlib. Tray hosts (trayer in two setups, or the test's
 * own host program) and xcompmgr run as child processes, and start() waits until each owns its
 * screen selection; BareTrayHost is a minimal host inside the test process that docks icons only
 * when dispatch() is called. TrayDesktop keeps its own connection, walks the window tree under a
 * server grab to find icons and named windows, records root-level window events as text lines that
 * findShownPlaces parses, publishes root properties and XSETTINGS, reads screen pixels and fakes
 * pointer input. The windows and root properties it creates are listed in its Connection and
 * removed in its destructor.
 */
#include "TrayDesktop.h"

#include "TestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>

#include <cmath>
#include <csignal>
#include <string>
#include <vector>

namespace quorvanetest
{
namespace
{
    // On a busy machine the display's server can turn a new connection away for a moment; a
    // test then fails on its checks instead of crashing on a missing connection.
    Display* openDisplay()
    {
        // Up to 50 attempts 100 ms apart, about five seconds in all, before giving up with
        // nullptr.
        for (int attempt = 0; attempt < 50; ++attempt)
        {
            if (auto* display = XOpenDisplay (nullptr))
                return display;

            juce::Thread::sleep (100);
        }

        return nullptr;
    }

    Atom getTraySelection (Display* display)
    {
        // One tray selection per screen: on screen 0 the name ends in "S0".
        const auto name = "_NET_SYSTEM_TRAY_S" + std::to_string (DefaultScreen (display));
        return XInternAtom (display, name.c_str(), False);
    }

    juce::StringArray getHostArguments (TrayHostProcess::Kind kind, PanelEdge edge)
    {
        const auto height = juce::String (TrayHostProcess::panelHeight);
        // Any edge other than top or bottom is passed as "right".
        const juce::String edgeName (edge == PanelEdge::top ? "top" : edge == PanelEdge::bottom ? "bottom" : "right");

        // Asks trayer to mark its panel as a dock and give it a partial strut, with the panel
        // height and its icons aligned right.
        if (kind == TrayHostProcess::Kind::trayer)
            return { "trayer", "--edge", edgeName, "--align", "right", "--widthtype", "request", "--height", height,
                     "--SetDockType", "true", "--SetPartialStrut", "true" };

        // As a user starts it: trayer sets no strut unless asked to, its icons in the middle.
        // Along a side, as a vertical panel just as long as its icons and centred on the edge.
        if (kind == TrayHostProcess::Kind::trayerWithItsDefaults)
        {
            if (edge == PanelEdge::right)
                return { "trayer", "--edge", edgeName, "--align", "center", "--widthtype", "request" };

            return { "trayer", "--edge", edgeName, "--height", height };
        }

        // Every other kind runs the host program named by QUORVANE_TEST_TRAY_HOST.
        return { QUORVANE_TEST_TRAY_HOST, "--edge", edgeName, "--height", height };
    }

    // Starts a program that announces itself by owning a selection of the screen (a tray host,
    // a compositing manager) and waits until it does; false when it does not.
    bool startSelectionOwner (juce::ChildProcess& process, const juce::StringArray& arguments, const char* selectionPrefix)
    {
        // The deleter closes the connection on every return path, including the early ones.
        const std::unique_ptr<Display, int (*) (Display*)> display (openDisplay(), XCloseDisplay);

        if (display == nullptr)
            return false;

        const auto name = selectionPrefix + std::to_string (DefaultScreen (display.get()));
        // The atom is made before the program starts, so the first poll can already see its
        // ownership.
        const auto selection = XInternAtom (display.get(), name.c_str(), False);

        // Stream flags 0: the program's output is not read by the test.
        if (!process.start (arguments, 0))
            return false;

        // Polls the selection owner while pumping the message loop; false when the wait times out.
        return TrayDesktop::waitFor ([&]
                                     { return XGetSelectionOwner (display.get(), selection) != None; });
    }

    // Ends the program at once (SIGKILL) and waits for its end.
    void endProcess (std::unique_ptr<juce::ChildProcess>& process)
    {
        // A process that was never started, or already ended, is left alone, so kill() and stop()
        // may be called repeatedly.
        if (process == nullptr)
            return;

        process->kill();
        // Waits at most 5 s before dropping the ChildProcess object.
        process->waitForProcessToFinish (5000);
        process.reset();
    }
} // namespace

// Reads lines from getRecordedWindows for one window. The rectangle last reported before its first
// "shown" becomes whenFirstShown; each rectangle reported after that is appended to afterwards.
// For example "made at 10 20 30 40", "shown", "placed at 5 5 30 40" gives whenFirstShown (10, 20,
// 30, 40) and afterwards holding (5, 5, 30, 40).
ShownPlaces findShownPlaces (const juce::StringArray& recorded, unsigned long window)
{
    // Lowercase hex without padding plus a space, built as getRecordedWindows builds its names, so
    // the prefixes match.
    const auto prefix = "0x" + juce::String::toHexString ((juce::int64) window) + " ";
    std::optional<juce::Rectangle<int>> current;
    ShownPlaces places;

    for (const auto& line : recorded)
    {
        if (!line.startsWith (prefix))
            continue;

        const auto event = line.substring (prefix.length());

        if (event.startsWith ("made at ") || event.startsWith ("placed at "))
        {
            // The text after the last " at " is "x y width height", split on spaces.
            const auto values = juce::StringArray::fromTokens (event.fromLastOccurrenceOf (" at ", false, false), " ", {});
            current = juce::Rectangle<int> (values[0].getIntValue(), values[1].getIntValue(), values[2].getIntValue(), values[3].getIntValue());

            if (places.whenFirstShown.has_value())
                places.afterwards.push_back (*current);
        }
        else if (event == "shown" && !places.whenFirstShown.has_value())
        {
            places.whenFirstShown = current;
        }
    }

    return places;
}

TrayHostProcess::TrayHostProcess (Kind kindToRun, PanelEdge edgeToUse)
    : kind (kindToRun), edge (edgeToUse)
{
}

TrayHostProcess::~TrayHostProcess()
{
    kill();
}

bool TrayHostProcess::start()
{
    // An earlier host is ended first, so a restart never leaves two hosts running.
    kill();
    process = std::make_unique<juce::ChildProcess>();
    return startSelectionOwner (*process, getHostArguments (kind, edge), "_NET_SYSTEM_TRAY_S");
}

void TrayHostProcess::kill()
{
    endProcess (process);
}

CompositorProcess::~CompositorProcess()
{
    stop();
}

bool CompositorProcess::start()
{
    stop();
    process = std::make_unique<juce::ChildProcess>();
    // xcompmgr announces itself by owning the compositing manager selection of the screen.
    return startSelectionOwner (*process, { "xcompmgr" }, "_NET_WM_CM_S");
}

void CompositorProcess::stop()
{
    endProcess (process);
}

// Per-host state: nextX is where the next docked icon goes, starting 4 pixels in.
struct BareTrayHost::Connection
{
    Display* display = nullptr;
    Window panel = None;
    Atom opcode = None;
    int nextX = 4;
};

BareTrayHost::BareTrayHost()
    : connection (std::make_unique<Connection>())
{
}

BareTrayHost::~BareTrayHost()
{
    kill();
}

// Sets up the host on its own connection: a full-width panel at the top of the screen, ownership
// of the tray selection and a MANAGER message to the root window for clients that wait for a tray.
// Returns whether the panel owns the selection once the server has handled all of it.
bool BareTrayHost::start()
{
    auto& c = *connection;
    c.display = openDisplay();

    if (c.display == nullptr)
        return false;

    const auto root = DefaultRootWindow (c.display);
    const auto width = DisplayWidth (c.display, DefaultScreen (c.display));
    // The panel is panelHeight tall at the top edge, with a grey background pixel.
    c.panel = XCreateSimpleWindow (c.display, root, 0, 0, (unsigned) width, TrayHostProcess::panelHeight, 0, 0, 0x404040);
    XMapWindow (c.display, c.panel);
    c.opcode = XInternAtom (c.display, "_NET_SYSTEM_TRAY_OPCODE", False);

    const auto selection = getTraySelection (c.display);
    XSetSelectionOwner (c.display, selection, c.panel, CurrentTime);

    XEvent announcement{};
    announcement.xclient.type = ClientMessage;
    announcement.xclient.window = root;
    announcement.xclient.message_type = XInternAtom (c.display, "MANAGER", False);
    announcement.xclient.format = 32;
    announcement.xclient.data.l[0] = CurrentTime;
    announcement.xclient.data.l[1] = (long) selection;
    announcement.xclient.data.l[2] = (long) c.panel;
    // Sent to the root window with StructureNotifyMask, so clients listening on the root for
    // structure changes receive it.
    XSendEvent (c.display, root, False, StructureNotifyMask, &announcement);
    XSync (c.display, False);
    return XGetSelectionOwner (c.display, selection) == c.panel;
}

// Nothing is docked between calls: the test must call this repeatedly while it waits for an icon.
void BareTrayHost::dispatch()
{
    auto& c = *connection;

    if (c.display == nullptr)
        return;

    while (XPending (c.display) > 0)
    {
        XEvent event;
        XNextEvent (c.display, &event);

        // Only opcode messages with 0 in the second data field are taken as docking requests; the
        // third field names the icon window.
        if (event.type != ClientMessage || event.xclient.message_type != c.opcode || event.xclient.data.l[1] != 0)
            continue;

        // Docked without XAddToSaveSet: the icon now lives and dies with the panel.
        const auto icon = (Window) event.xclient.data.l[2];
        // Icons line up left to right, 2 pixels from the top: the first at x 4, the next at 4 +
        // panelHeight.
        XReparentWindow (c.display, icon, c.panel, c.nextX, 2);
        XMapWindow (c.display, icon);
        c.nextX += TrayHostProcess::panelHeight;
    }

    // Flushes the reparenting and mapping before returning, so a following check sees the docked
    // icon.
    XSync (c.display, False);
}

void BareTrayHost::kill()
{
    if (connection->display == nullptr)
        return;

    // Closing the connection makes the server destroy the panel, and with it the icons reparented
    // into it, and releases the tray selection.
    XCloseDisplay (connection->display);
    connection->display = nullptr;
}

// State of the test's own connection: ownWindows are destroyed and each name in rootProperties is
// deleted from the root in the destructor; newWindows counts top-level creations since
// startCountingNewWindows.
struct TrayDesktop::Connection
{
    Display* display = nullptr;
    Window root = None;
    Window selectionWindow = None;
    std::vector<Window> ownWindows;
    std::vector<std::string> rootProperties;
    int newWindows = 0;

    // Drains every pending event and counts only windows created directly under the root; all
    // other events are discarded, so counting and recording share one queue and consume each
    // other's events.
    void countPendingCreations()
    {
        // Syncing first makes sure the events of everything done so far have arrived.
        XSync (display, False);

        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);

            if (event.type == CreateNotify && event.xcreatewindow.parent == root)
                ++newWindows;
        }
    }

    // The window's name as the desktop shows it; JUCE gives it as UTF-8 text.
    std::string getName (Window window) const
    {
        XTextProperty property{};
        std::string result;

        if (XGetWMName (display, window, &property) != 0 && property.value != nullptr)
        {
            // Takes nitems bytes as they are, without any conversion of the text.
            result.assign (reinterpret_cast<const char*> (property.value), property.nitems);
            XFree (property.value);
        }

        return result;
    }

    std::optional<juce::Rectangle<int>> getShownBounds (Window window) const
    {
        XWindowAttributes attributes{};

        // Only a window that is mapped with all its ancestors mapped counts as shown.
        if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
            return std::nullopt;

        int x = 0, y = 0;
        Window child = None;
        // Coordinates relative to the root, so an icon inside a tray panel yields screen
        // coordinates.
        XTranslateCoordinates (display, window, root, 0, 0, &x, &y, &child);
        return juce::Rectangle<int> (x, y, attributes.width, attributes.height);
    }

    bool hasProperty (Window window, const char* propertyName) const
    {
        // With only_if_exists True no atom is created: if nobody ever made it, no window can carry
        // the property.
        const auto property = XInternAtom (display, propertyName, True);

        if (property == None)
            return false;

        int count = 0;
        auto* properties = XListProperties (display, window, &count);
        bool found = false;

        for (int i = 0; i < count; ++i)
            found = found || properties[i] == property;

        if (properties != nullptr)
            XFree (properties);

        return found;
    }

    // Every window below parent, depth first, with its parent.
    void collect (Window parent, std::vector<std::pair<Window, Window>>& found) const
    {
        Window rootReturn = None, parentReturn = None;
        Window* children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, parent, &rootReturn, &parentReturn, &children, &count) == 0)
            return;

        // The children are copied so the Xlib list can be freed before recursing.
        std::vector<Window> list (children, children + count);

        if (children != nullptr)
            XFree (children);

        // Each parent is listed before its children, so the walk in findWindow meets windows depth
        // first.
        for (auto child : list)
        {
            found.emplace_back (child, parent);
            collect (child, found);
        }
    }

    // Finds the first window for which accept gives a result. The server is grabbed while
    // the tree is walked, so that no window of another program goes away meanwhile.
    template <typename Accept>
    auto findWindow (Accept accept) const -> decltype (accept (Window{}, Window{}))
    {
        // Default-constructed, so an empty optional when nothing is accepted.
        decltype (accept (Window{}, Window{})) result;

        if (display == nullptr)
            return result;

        // While the grab is held no other client's requests are handled, so the windows listed
        // stay valid while accept queries them.
        XGrabServer (display);
        std::vector<std::pair<Window, Window>> windows;
        collect (root, windows);

        // Stops at the first window for which accept returns a value.
        for (const auto& [window, parent] : windows)
            if ((result = accept (window, parent)).has_value())
                break;

        XUngrabServer (display);
        // Syncing makes sure the server has released the grab before the caller goes on.
        XSync (display, False);
        return result;
    }
};

TrayDesktop::TrayDesktop()
    : connection (std::make_unique<Connection>())
{
    connection->display = openDisplay();

    // Without a display nothing is set up; the destructor then does nothing.
    if (connection->display == nullptr)
        return;

    connection->root = DefaultRootWindow (connection->display);

    // Window managers and toolkits (trayer's GTK among them) make these atoms; JUCE only looks
    // them up, once as it starts, and reads and writes its windows' properties through them. On
    // a bare display with only our own tray host nothing makes them, and each of those requests
    // would cost the hub an X error of JUCE's making.
    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                              "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN" })
        XInternAtom (connection->display, name, False);

    // Waits until the server has made the atoms, before JUCE looks them up.
    XSync (connection->display, False);
}

TrayDesktop::~TrayDesktop()
{
    if (connection->display == nullptr)
        return;

    // Windows from openOtherWindow are destroyed and root properties this object set are deleted
    // before the connection closes.
    for (auto window : connection->ownWindows)
        XDestroyWindow (connection->display, window);

    for (const auto& name : connection->rootProperties)
        XDeleteProperty (connection->display, connection->root, XInternAtom (connection->display, name.c_str(), False));

    XCloseDisplay (connection->display);
}

juce::Rectangle<int> TrayDesktop::getScreenBounds() const
{
    auto* display = connection->display;
    const auto screen = DefaultScreen (display);
    // Always at 0, 0 with the size of the default screen.
    return { DisplayWidth (display, screen), DisplayHeight (display, screen) };
}

// The screen minus a strip of panelHeight along the edge: on a 1024 by 768 screen with edge top
// and height 24, the result is (0, 24, 1024, 744).
juce::Rectangle<int> TrayDesktop::getAreaBeside (PanelEdge edge, int panelHeight) const
{
    const auto area = getScreenBounds();

    switch (edge)
    {
        case PanelEdge::top:
            return area.withTrimmedTop (panelHeight);
        case PanelEdge::bottom:
            return area.withTrimmedBottom (panelHeight);
        case PanelEdge::right:
            return area.withTrimmedRight (panelHeight);
    }

    // Reached only for an edge value outside the three handled.
    return area;
}

void TrayDesktop::setWorkArea (juce::Rectangle<int> area)
{
    // _NET_WORKAREA as four cardinals: x, y, width and height.
    setRootCardinals ("_NET_WORKAREA", { area.getX(), area.getY(), area.getWidth(), area.getHeight() });
}

// An empty vector deletes the property. In both cases the name is recorded, so the destructor
// deletes it from the root.
void TrayDesktop::setRootCardinals (const char* propertyName, const std::vector<long>& values)
{
    auto* display = connection->display;
    const auto property = XInternAtom (display, propertyName, False);

    if (values.empty())
        XDeleteProperty (display, connection->root, property);
    else
        XChangeProperty (display, connection->root, property, XA_CARDINAL, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (values.data()), (int) values.size());

    connection->rootProperties.emplace_back (propertyName);
    XSync (display, False);
}

void TrayDesktop::publishXSettings (const std::vector<std::pair<juce::String, int>>& settings)
{
    // The XSETTINGS format: a header (byte order, serial, count), then each setting as its type
    // (0, a whole number), its name padded to 4 bytes, the serial of its last change and its
    // value; all in this machine's byte order.
    juce::MemoryOutputStream data;
    const auto writeCard32 = [&data] (juce::uint32 value)
    { data.write (&value, sizeof (value)); };

    data.writeByte ((char) (juce::ByteOrder::isBigEndian() ? MSBFirst : LSBFirst));
    // The byte-order byte is followed by three unused bytes.
    data.writeRepeatedByte (0, 3);
    // The serial of the whole set is 1.
    writeCard32 (1);
    writeCard32 ((juce::uint32) settings.size());

    for (const auto& [name, value] : settings)
    {
        const auto nameBytes = name.toStdString();
        const auto nameLength = (juce::uint16) nameBytes.size();
        // The setting's type, 0, then one unused byte, then the name length as 16 bits.
        data.writeByte (0);
        data.writeByte (0);
        data.write (&nameLength, sizeof (nameLength));
        data.write (nameBytes.data(), nameBytes.size());
        // A 7-byte name gets one padding byte; an 8-byte name gets none.
        data.writeRepeatedByte (0, (size_t) ((4 - nameBytes.size() % 4) % 4));
        // Last-change serial 0, then the value as 32 bits.
        writeCard32 (0);
        writeCard32 ((juce::uint32) value);
    }

    const auto selectionName = "_XSETTINGS_S" + std::to_string (DefaultScreen (connection->display));
    // Must own the selection first: ownSelection creates the window that the property is then
    // written to.
    ownSelection (selectionName.c_str());

    auto* display = connection->display;
    const auto property = XInternAtom (display, "_XSETTINGS_SETTINGS", False);
    // The property's type is its own atom, in format 8, and replaces any earlier data.
    XChangeProperty (display, connection->selectionWindow, property, property, 8, PropModeReplace,
                     static_cast<const unsigned char*> (data.getData()), (int) data.getDataSize());
    XSync (display, False);
}

// One unmapped 1 by 1 window, made on first use, owns every selection this object takes.
void TrayDesktop::ownSelection (const char* selectionName)
{
    auto* display = connection->display;

    if (connection->selectionWindow == None)
        connection->selectionWindow = XCreateSimpleWindow (display, connection->root, 0, 0, 1, 1, 0, 0, 0);

    XSetSelectionOwner (display, XInternAtom (display, selectionName, False), connection->selectionWindow, CurrentTime);
    XSync (display, False);
}

void TrayDesktop::releaseSelection (const char* selectionName)
{
    // Setting the owner to None gives up the selection, as if its owner had gone.
    XSetSelectionOwner (connection->display, XInternAtom (connection->display, selectionName, False), None, CurrentTime);
    XSync (connection->display, False);
}

void TrayDesktop::startCountingNewWindows()
{
    // Listens for child changes of the root, replacing this connection's earlier event mask on it.
    XSelectInput (connection->display, connection->root, SubstructureNotifyMask);
    connection->countPendingCreations();
    // Creations from before this call are drained and then forgotten, so counting starts at 0.
    connection->newWindows = 0;
}

int TrayDesktop::countNewWindows()
{
    connection->countPendingCreations();
    return connection->newWindows;
}

void TrayDesktop::startRecordingWindows()
{
    // Earlier pending events are kept and show up in the next getRecordedWindows.
    XSelectInput (connection->display, connection->root, SubstructureNotifyMask);
    XSync (connection->display, False);
}

// Drains the event queue into one line per event, e.g. "0x1a00003 made at 10 20 30 40" or
// "0x1a00003 shown". With SubstructureNotify on the root only the root's direct children report
// configure, map, unmap and destroy events; creations are filtered on the parent as well.
juce::StringArray TrayDesktop::getRecordedWindows()
{
    auto* display = connection->display;
    XSync (display, False);
    juce::StringArray lines;

    while (XPending (display) > 0)
    {
        XEvent event;
        XNextEvent (display, &event);
        const auto name = [] (Window window)
        { return "0x" + juce::String::toHexString ((juce::int64) window) + " "; };
        const auto bounds = [] (int x, int y, int width, int height)
        { return juce::Rectangle<int> (x, y, width, height).toString(); };

        if (event.type == CreateNotify && event.xcreatewindow.parent == connection->root)
            lines.add (name (event.xcreatewindow.window) + "made at " + bounds (event.xcreatewindow.x, event.xcreatewindow.y, event.xcreatewindow.width, event.xcreatewindow.height));
        else if (event.type == ConfigureNotify)
            lines.add (name (event.xconfigure.window) + "placed at " + bounds (event.xconfigure.x, event.xconfigure.y, event.xconfigure.width, event.xconfigure.height));
        else if (event.type == MapNotify)
            lines.add (name (event.xmap.window) + "shown");
        else if (event.type == UnmapNotify)
            lines.add (name (event.xunmap.window) + "hidden");
        else if (event.type == DestroyNotify)
            lines.add (name (event.xdestroywindow.window) + "destroyed");
    }

    return lines;
}

// The point is in the window's own coordinates and is tested against each rectangle of its
// bounding shape.
bool TrayDesktop::shapeContains (unsigned long window, juce::Point<int> point) const
{
    int count = 0, ordering = 0;
    auto* rectangles = XShapeGetRectangles (connection->display, window, ShapeBounding, &count, &ordering);
    bool inside = false;

    for (int i = 0; i < count; ++i)
        inside = inside || juce::Rectangle<int> (rectangles[i].x, rectangles[i].y, rectangles[i].width, rectangles[i].height).contains (point);

    if (rectangles != nullptr)
        XFree (rectangles);

    return inside;
}

juce::Colour TrayDesktop::getScreenPixel (juce::Point<int> point) const
{
    return grabScreen ({ point.x, point.y, 1, 1 }).getPixelAt (0, 0);
}

juce::Image TrayDesktop::grabScreen (juce::Rectangle<int> area) const
{
    // The area must lie on the screen, or XGetImage yields no image and an empty Image is
    // returned.
    auto* image = XGetImage (connection->display, connection->root, area.getX(), area.getY(), (unsigned) area.getWidth(),
                             (unsigned) area.getHeight(), AllPlanes, ZPixmap);

    if (image == nullptr)
        return {};

    // A 24-bit true-colour screen, as Xvfb's: red, green and blue in the low three bytes.
    juce::Image grabbed (juce::Image::RGB, area.getWidth(), area.getHeight(), false);

    for (int y = 0; y < area.getHeight(); ++y)
        for (int x = 0; x < area.getWidth(); ++x)
            grabbed.setPixelAt (x, y, juce::Colour ((juce::uint32) (0xff000000u | (XGetPixel (image, x, y) & 0xffffffu))));

    XDestroyImage (image);
    return grabbed;
}

// Counts pixels in the area whose brightness differs by more than 0.1 from the screen pixel just
// left of the area at its vertical centre. An area starting at x 0 has no such pixel and gives 0.
int TrayDesktop::countPixelsStandingOut (juce::Rectangle<int> area) const
{
    // A host may hold its icon partly off the screen for a moment; only the screen is read.
    if (area.getX() < 1 || !getScreenBounds().contains (area))
        return 0;

    const auto beside = getScreenPixel ({ area.getX() - 1, area.getCentreY() });
    const auto image = grabScreen (area);
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (std::abs (image.getPixelAt (x, y).getBrightness() - beside.getBrightness()) > 0.1f)
                ++count;

    return count;
}

void TrayDesktop::setBackground (juce::Colour colour)
{
    // The low 24 bits of the colour as the pixel value, the same 24-bit true-colour layout that
    // grabScreen reads.
    XSetWindowBackground (connection->display, connection->root, colour.getARGB() & 0xffffffu);
    XClearWindow (connection->display, connection->root);
    // The wallpaper pixmap is also set, so a running compositing manager shows the same colour.
    publishWallpaper (colour);
    XSync (connection->display, False);
}

void TrayDesktop::publishWallpaper (juce::Colour colour)
{
    // A compositing manager paints the desktop from the pixmap that wallpaper setters name in
    // "_XROOTPMAP_ID", not from the root window's background; it lives with this connection.
    auto* display = connection->display;
    const auto screen = DefaultScreen (display);
    // A 1 by 1 pixmap in the screen's default depth, filled with the colour; it is not freed here.
    const auto pixmap = XCreatePixmap (display, connection->root, 1, 1, (unsigned) DefaultDepth (display, screen));
    auto* context = XCreateGC (display, pixmap, 0, nullptr);
    XSetForeground (display, context, colour.getARGB() & 0xffffffu);
    XFillRectangle (display, pixmap, context, 0, 0, 1, 1);
    XFreeGC (display, context);

    const auto property = XInternAtom (display, "_XROOTPMAP_ID", False);
    XChangeProperty (display, connection->root, property, XA_PIXMAP, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char*> (&pixmap), 1);
    // Recorded so the destructor deletes the property from the root.
    connection->rootProperties.emplace_back ("_XROOTPMAP_ID");
}

unsigned long TrayDesktop::getTrayOwner() const
{
    // None when no tray host owns the selection of the default screen.
    return XGetSelectionOwner (connection->display, getTraySelection (connection->display));
}

// The first window below some other window that carries _XEMBED_INFO and is shown; embedded
// windows that are not viewable are skipped and the walk goes on.
std::optional<juce::Rectangle<int>> TrayDesktop::findDockedIcon() const
{
    const auto& c = *connection;
    return c.findWindow ([&c] (Window window, Window parent) -> std::optional<juce::Rectangle<int>>
                         {
                             if (parent == c.root || !c.hasProperty (window, "_XEMBED_INFO"))
                                 return std::nullopt;

                             return c.getShownBounds (window); });
}

int TrayDesktop::countTrayIconWindows() const
{
    const auto& c = *connection;
    int count = 0;
    // The callback never returns a value, so the whole tree is walked and every window with
    // _XEMBED_INFO counts, docked or not.
    c.findWindow ([&c, &count] (Window window, Window) -> std::optional<int>
                  {
                      if (c.hasProperty (window, "_XEMBED_INFO"))
                          ++count;

                      return std::nullopt; });
    return count;
}

// The first top-level window with exactly this name; a matching window that is not shown ends the
// search with no result.
std::optional<juce::Rectangle<int>> TrayDesktop::findShownWindow (const juce::String& name) const
{
    const auto& c = *connection;
    return c.findWindow ([&c, wanted = name.toStdString()] (Window window, Window parent) -> std::optional<juce::Rectangle<int>>
                         {
                             if (parent != c.root || c.getName (window) != wanted)
                                 return std::nullopt;

                             return c.getShownBounds (window); });
}

std::optional<unsigned long> TrayDesktop::findDockedIconWindow() const
{
    const auto& c = *connection;
    // The same test as findDockedIcon, returning the window id instead of its bounds.
    return c.findWindow ([&c] (Window window, Window parent) -> std::optional<unsigned long>
                         {
                             if (parent == c.root || !c.hasProperty (window, "_XEMBED_INFO") || !c.getShownBounds (window).has_value())
                                 return std::nullopt;

                             return window; });
}

std::optional<unsigned long> TrayDesktop::findUndockedIconWindow() const
{
    const auto& c = *connection;
    return c.findWindow ([&c] (Window window, Window parent) -> std::optional<unsigned long>
                         {
                             // A top-level window with _XEMBED_INFO: an icon no host has taken in,
                             // whether shown or not.
                             if (parent != c.root || !c.hasProperty (window, "_XEMBED_INFO"))
                                 return std::nullopt;

                             return window; });
}

void TrayDesktop::showWindowAt (unsigned long window, juce::Point<int> topLeft)
{
    // Moves the window, then maps it there.
    XMoveWindow (connection->display, window, topLeft.x, topLeft.y);
    XMapWindow (connection->display, window);
    XSync (connection->display, False);
}

std::optional<unsigned long> TrayDesktop::findShownWindowId (const juce::String& name) const
{
    const auto& c = *connection;
    // Unlike findShownWindow, a matching window that is not shown is skipped and the walk goes on.
    return c.findWindow ([&c, wanted = name.toStdString()] (Window window, Window parent) -> std::optional<unsigned long>
                         {
                             if (parent != c.root || c.getName (window) != wanted || !c.getShownBounds (window).has_value())
                                 return std::nullopt;

                             return window; });
}

juce::StringArray TrayDesktop::getWindowClass (unsigned long window) const
{
    XClassHint hint{};
    juce::StringArray result;

    if (XGetClassHint (connection->display, window, &hint) == 0)
        return result;

    // Instance name first, then class; both empty strings when a hint field is missing, and an
    // empty array when the window has no class hint.
    result.add (hint.res_name != nullptr ? hint.res_name : "");
    result.add (hint.res_class != nullptr ? hint.res_class : "");

    if (hint.res_name != nullptr)
        XFree (hint.res_name);

    if (hint.res_class != nullptr)
        XFree (hint.res_class);

    return result;
}

std::vector<long> TrayDesktop::getWindowCardinals (unsigned long window, const char* propertyName) const
{
    auto* display = connection->display;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, bytesLeft = 0;
    unsigned char* data = nullptr;
    std::vector<long> values;

    // Reads at most 64 values; anything that is not 32-bit CARDINAL data gives an empty vector.
    if (XGetWindowProperty (display, window, XInternAtom (display, propertyName, False), 0, 64, False, XA_CARDINAL, &type,
                            &format, &count, &bytesLeft, &data) != Success)
        return values;

    if (data != nullptr && type == XA_CARDINAL && format == 32)
        values.assign (reinterpret_cast<long*> (data), reinterpret_cast<long*> (data) + count);

    if (data != nullptr)
        XFree (data);

    return values;
}

// Moves the window that holds the docked icon, its parent, by offset within its own parent,
// unmapping it around the move. False when no docked icon is shown or its parent cannot be
// queried.
bool TrayDesktop::moveDockedIconsPlace (juce::Point<int> offset)
{
    const auto icon = findDockedIconWindow();

    if (!icon.has_value())
        return false;

    auto* display = connection->display;
    Window rootReturn = None, place = None;
    Window* children = nullptr;
    unsigned int count = 0;

    if (XQueryTree (display, *icon, &rootReturn, &place, &children, &count) == 0)
        return false;

    if (children != nullptr)
        XFree (children);

    XWindowAttributes attributes{};
    XGetWindowAttributes (display, place, &attributes);
    XUnmapWindow (display, place);
    // The new place is the holder's old position in its parent plus the offset, e.g. (4, 2) with
    // offset (10, 0) becomes (14, 2).
    XMoveWindow (display, place, attributes.x + offset.x, attributes.y + offset.y);
    XMapWindow (display, place);
    XSync (display, False);
    return true;
}

void TrayDesktop::movePointer (juce::Point<int> position)
{
    // Screen -1 moves the pointer on the current screen, in root coordinates.
    XTestFakeMotionEvent (connection->display, -1, position.x, position.y, CurrentTime);
    XSync (connection->display, False);
}

void TrayDesktop::click (juce::Point<int> position)
{
    movePointer (position);
    // A press and release of button 1 at the pointer's new place.
    XTestFakeButtonEvent (connection->display, 1, True, CurrentTime);
    XTestFakeButtonEvent (connection->display, 1, False, CurrentTime);
    XSync (connection->display, False);
}

void TrayDesktop::openOtherWindow (juce::Rectangle<int> bounds)
{
    auto* display = connection->display;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel (display, DefaultScreen (display));
    // Override-redirect, so no window manager moves or decorates it; it appears exactly at bounds.
    attributes.override_redirect = True;
    const auto window = XCreateWindow (display, connection->root, bounds.getX(), bounds.getY(), (unsigned) bounds.getWidth(),
                                       (unsigned) bounds.getHeight(), 0, CopyFromParent, InputOutput, nullptr,
                                       CWBackPixel | CWOverrideRedirect, &attributes);
    XSelectInput (display, window, ButtonPressMask);
    // The name lets findShownWindow and findShownWindowId find it.
    XStoreName (display, window, "Another Application");
    XMapRaised (display, window);
    XSync (display, False);
    // Recorded so the destructor destroys it.
    connection->ownWindows.push_back (window);
}

// Polls find until its result is present, accepted by isFinal and unchanged for 250 ms. For
// example, a result A at 0 ms, B at 100 ms and still B at 350 ms gives B once isFinal(B) holds. On
// time-out the last result found is returned, final or not.
std::optional<juce::Rectangle<int>> TrayDesktop::waitUntilSettled (const std::function<std::optional<juce::Rectangle<int>>()>& find,
                                                                   const std::function<bool (juce::Rectangle<int>)>& isFinal)
{
    std::optional<juce::Rectangle<int>> found;
    auto lastChange = juce::Time::getMillisecondCounter();
    waitFor ([&]
             {
                 const auto now = find();

                 if (now != found)
                 {
                     found = now;
                     // Any change, including a result going away, restarts the 250 ms.
                     lastChange = juce::Time::getMillisecondCounter();
                 }

                 return found.has_value() && isFinal (*found) && juce::Time::getMillisecondCounter() - lastChange >= 250; });
    return found;
}

bool TrayDesktop::waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    // Pumps the JUCE message loop, so it must run on the message thread.
    return runMessageLoopUntil (condition, timeoutMs);
}

} // namespace quorvanetest
