// A small system-tray host for tests, as desktop panels are one: a panel window along the top
// or the bottom edge of the screen that owns the screen's "_NET_SYSTEM_TRAY_S<n>" selection,
// announces itself with the MANAGER message, and takes in icons that ask to be docked
// (XEmbed), each in the size its WM_NORMAL_HINTS ask for when the request arrives (one pixel
// wide where they ask for none, as panels do). With --work-area it also publishes the desktop's
// usable area without the panel (_NET_WORKAREA), as a window manager would.
//
//   quorvane_test_tray_host [--edge top|bottom] [--height <pixels>] [--work-area]
//
// Prints "ready" once it owns the selection; runs until SIGTERM or SIGINT.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>

#include <algorithm>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
volatile std::sig_atomic_t shouldQuit = 0;

void requestQuit (int)
{
    shouldQuit = 1;
}

struct Options
{
    bool atTop = true;
    int height = 24;
    bool publishWorkArea = false;
};

Options parseOptions (int argc, char** argv)
{
    Options options;

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument (argv[i]);

        if (argument == "--edge" && i + 1 < argc)
            options.atTop = std::string (argv[++i]) != "bottom";
        else if (argument == "--height" && i + 1 < argc)
            options.height = std::stoi (argv[++i]);
        else if (argument == "--work-area")
            options.publishWorkArea = true;
    }

    return options;
}

class TrayHost
{
public:
    TrayHost (Display* displayToUse, const Options& optionsToUse)
        : display (displayToUse), options (optionsToUse), screen (DefaultScreen (display)), root (RootWindow (display, screen))
    {
        selection = atom (("_NET_SYSTEM_TRAY_S" + std::to_string (screen)).c_str());
        opcode = atom ("_NET_SYSTEM_TRAY_OPCODE");
        xembed = atom ("_XEMBED");

        const auto width = DisplayWidth (display, screen);
        const auto y = options.atTop ? 0 : DisplayHeight (display, screen) - options.height;
        XSetWindowAttributes attributes{};
        attributes.background_pixel = 0x3C4044;
        attributes.override_redirect = True;
        attributes.event_mask = SubstructureNotifyMask;
        panel = XCreateWindow (display, root, 0, y, (unsigned) width, (unsigned) options.height, 0, CopyFromParent,
                               InputOutput, nullptr, CWBackPixel | CWOverrideRedirect | CWEventMask, &attributes);
        XStoreName (display, panel, "Test Tray Host");
        XMapWindow (display, panel);

        if (options.publishWorkArea)
            publishWorkArea (width, DisplayHeight (display, screen));

        takeSelection();
    }

    void handle (XEvent& event)
    {
        if (event.type == ClientMessage && event.xclient.message_type == opcode && event.xclient.data.l[1] == 0)
            dock ((Window) event.xclient.data.l[2]);
        else if (event.type == DestroyNotify || (event.type == ReparentNotify && event.xreparent.parent != panel))
            forget (event.type == DestroyNotify ? event.xdestroywindow.window : event.xreparent.window);
    }

private:
    Atom atom (const char* name) { return XInternAtom (display, name, False); }

    void publishWorkArea (int width, int height)
    {
        const long area[] = { 0, options.atTop ? options.height : 0, width, height - options.height };
        XChangeProperty (display, root, atom ("_NET_WORKAREA"), XA_CARDINAL, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*> (area), 4);
    }

    void takeSelection()
    {
        XSetSelectionOwner (display, selection, panel, CurrentTime);

        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = root;
        event.xclient.message_type = atom ("MANAGER");
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = (long) selection;
        event.xclient.data.l[2] = (long) panel;
        XSendEvent (display, root, False, StructureNotifyMask, &event);
        XSync (display, False);
    }

    // The icon's size as it asks for it now: its minimum size, else its base size; a panel
    // gives an icon that asks for nothing one pixel of width.
    std::pair<int, int> requestedSize (Window icon)
    {
        XSizeHints hints{};
        long supplied = 0;
        int width = 1, height = options.height - 2;

        if (XGetWMNormalHints (display, icon, &hints, &supplied) != 0)
        {
            if ((hints.flags & PMinSize) != 0 && hints.min_width > 0)
                width = hints.min_width, height = hints.min_height;
            else if ((hints.flags & PBaseSize) != 0 && hints.base_width > 0)
                width = hints.base_width, height = hints.base_height;
        }

        return { width, std::min (height, options.height) };
    }

    void dock (Window icon)
    {
        const auto size = requestedSize (icon);
        int x = 4;

        for (auto& docked : icons)
            x += docked.second + 2;

        XSelectInput (display, icon, StructureNotifyMask);
        XAddToSaveSet (display, icon);
        XReparentWindow (display, icon, panel, x, (options.height - size.second) / 2);
        XResizeWindow (display, icon, (unsigned) size.first, (unsigned) size.second);
        icons.emplace_back (icon, size.first);

        XEvent notify{};
        notify.xclient.type = ClientMessage;
        notify.xclient.window = icon;
        notify.xclient.message_type = xembed;
        notify.xclient.format = 32;
        notify.xclient.data.l[0] = CurrentTime;
        notify.xclient.data.l[1] = 0; // XEMBED_EMBEDDED_NOTIFY
        notify.xclient.data.l[3] = (long) panel;
        XSendEvent (display, icon, False, NoEventMask, &notify);

        XMapRaised (display, icon);
        XSync (display, False);
        std::printf ("docked 0x%lx %dx%d\n", icon, size.first, size.second);
        std::fflush (stdout);
    }

    void forget (Window icon)
    {
        for (auto it = icons.begin(); it != icons.end(); ++it)
        {
            if (it->first == icon)
            {
                icons.erase (it);
                return;
            }
        }
    }

    Display* display;
    Options options;
    int screen;
    Window root;
    Window panel = None;
    Atom selection = None, opcode = None, xembed = None;
    std::vector<std::pair<Window, int>> icons;
};
} // namespace

int main (int argc, char** argv)
{
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::fprintf (stderr, "no display\n");
        return 1;
    }

    std::signal (SIGTERM, requestQuit);
    std::signal (SIGINT, requestQuit);

    TrayHost host (display, parseOptions (argc, argv));
    std::printf ("ready\n");
    std::fflush (stdout);

    pollfd connection{ ConnectionNumber (display), POLLIN, 0 };

    while (shouldQuit == 0)
    {
        while (XPending (display) > 0)
        {
            XEvent event;
            XNextEvent (display, &event);
            host.handle (event);
        }

        poll (&connection, 1, 100);
    }

    XCloseDisplay (display);
    return 0;
}
