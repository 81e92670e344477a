#include "DisplayAreas.h"

#include "internal/StatusBarState.h"
#include "internal/XConnection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cmath>

namespace StatusBar
{
namespace
{
    using PhysicalArea = juce::Rectangle<int>;

    std::vector<long> readCardinals (Display* display, Window window, const char* propertyName)
    {
        const auto property = XInternAtom (display, propertyName, True);

        if (property == None)
            return {};

        Atom type = None;
        int format = 0;
        unsigned long count = 0, bytesLeft = 0;
        unsigned char* data = nullptr;

        if (XGetWindowProperty (display, window, property, 0, 4096, False, XA_CARDINAL, &type, &format, &count, &bytesLeft, &data) != Success)
            return {};

        std::vector<long> values;

        // Xlib hands format-32 properties over as longs, whatever their size on the wire.
        if (data != nullptr && type == XA_CARDINAL && format == 32)
            values.assign (reinterpret_cast<long*> (data), reinterpret_cast<long*> (data) + count);

        if (data != nullptr)
            XFree (data);

        return values;
    }

    std::vector<PhysicalArea> toAreas (const std::vector<long>& values)
    {
        std::vector<PhysicalArea> areas;

        for (size_t i = 0; i + 3 < values.size(); i += 4)
            areas.emplace_back ((int) values[i], (int) values[i + 1], (int) values[i + 2], (int) values[i + 3]);

        return areas;
    }

    enum class Edge
    {
        left,
        right,
        top,
        bottom
    };

    // A strip along one edge of the screen that a panel keeps for itself.
    struct ReservedArea
    {
        Edge edge;
        PhysicalArea area;
    };

    // The strips a window's strut reserves on a screen of that size. A strut of four values
    // (_NET_WM_STRUT) reserves whole edges; one of twelve (_NET_WM_STRUT_PARTIAL) gives each
    // edge's first and last pixel along it, and one that gives none (both 0) means the whole edge.
    std::vector<ReservedArea> toReservedAreas (const std::vector<long>& strut, int width, int height)
    {
        if (strut.size() != 4 && strut.size() < 12)
            return {};

        const auto partial = strut.size() >= 12;
        const auto range = [&] (size_t first, int length)
        {
            const auto start = partial ? strut[first] : 0L;
            const auto end = partial ? strut[first + 1] : length - 1L;
            return (end < start || (start == 0 && end == 0)) ? juce::Range<int> (0, length)
                                                             : juce::Range<int> ((int) start, (int) end + 1);
        };

        const auto left = (int) strut[0], right = (int) strut[1], top = (int) strut[2], bottom = (int) strut[3];
        const auto alongLeft = range (4, height), alongRight = range (6, height);
        const auto alongTop = range (8, width), alongBottom = range (10, width);

        const ReservedArea all[] = {
            { Edge::left, { 0, alongLeft.getStart(), left, alongLeft.getLength() } },
            { Edge::right, { width - right, alongRight.getStart(), right, alongRight.getLength() } },
            { Edge::top, { alongTop.getStart(), 0, alongTop.getLength(), top } },
            { Edge::bottom, { alongBottom.getStart(), height - bottom, alongBottom.getLength(), bottom } },
        };

        std::vector<ReservedArea> reserved;

        for (const auto& area : all)
            if (!area.area.isEmpty())
                reserved.push_back (area);

        return reserved;
    }

    // The display without the strips that reach into it, each cut from the display's side
    // along the strip's edge, as window managers reckon the work area of a monitor.
    PhysicalArea withoutStrips (PhysicalArea display, const std::vector<ReservedArea>& strips)
    {
        auto area = display;

        for (const auto& strip : strips)
        {
            if (!strip.area.intersects (display))
                continue;

            switch (strip.edge)
            {
                case Edge::left:
                    area.setLeft (juce::jmax (area.getX(), strip.area.getRight()));
                    break;
                case Edge::right:
                    area.setRight (juce::jmin (area.getRight(), strip.area.getX()));
                    break;
                case Edge::top:
                    area.setTop (juce::jmax (area.getY(), strip.area.getBottom()));
                    break;
                case Edge::bottom:
                    area.setBottom (juce::jmin (area.getBottom(), strip.area.getY()));
                    break;
            }
        }

        return area;
    }

    // The struts of the shown top-level windows (panels, docks), each as the window gives it:
    // its _NET_WM_STRUT_PARTIAL where it has one, else its _NET_WM_STRUT.
    std::vector<std::vector<long>> readStruts (Display* display, Window root)
    {
        Window rootReturn = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;

        // Grabbed, so that no window goes away between listing it and reading it.
        XGrabServer (display);
        std::vector<std::vector<long>> struts;

        if (XQueryTree (display, root, &rootReturn, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count; ++i)
            {
                XWindowAttributes attributes{};

                if (XGetWindowAttributes (display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                    continue;

                auto values = readCardinals (display, children[i], "_NET_WM_STRUT_PARTIAL");

                if (values.size() < 12)
                    values = readCardinals (display, children[i], "_NET_WM_STRUT");

                if (!values.empty())
                    struts.push_back (std::move (values));
            }
        }

        if (children != nullptr)
            XFree (children);

        XUngrabServer (display);
        XSync (display, False);
        return struts;
    }

    // The desktop's usable areas in physical pixels, as its window manager or panel publishes
    // them: GTK's per-monitor list for the current desktop where present, else the EWMH work
    // area of the current desktop. Where the desktop publishes neither (no window manager), each
    // display without the strips its panels reserve, as a window manager would reckon it.
    std::vector<PhysicalArea> readWorkAreas (const std::vector<PhysicalArea>& displays)
    {
        const auto x = Internal::XConnection::acquire();

        if (x == nullptr)
            return {};

        auto* display = x->getDisplay();
        const auto root = (Window) x->getRootWindow();
        const auto current = readCardinals (display, root, "_NET_CURRENT_DESKTOP");
        const auto desktop = current.empty() ? 0L : current.front();

        const auto gtkName = "_GTK_WORKAREAS_D" + std::to_string (desktop);
        auto areas = toAreas (readCardinals (display, root, gtkName.c_str()));

        if (!areas.empty())
            return areas;

        const auto all = toAreas (readCardinals (display, root, "_NET_WORKAREA"));

        if (desktop >= 0 && (size_t) desktop < all.size())
            return { all[(size_t) desktop] };

        if (all.empty())
        {
            const juce::Point<int> screenSize (DisplayWidth (display, x->getScreenNumber()), DisplayHeight (display, x->getScreenNumber()));
            return getAreasBesideStruts (displays, readStruts (display, root), screenSize);
        }

        return {};
    }

    PhysicalArea getPhysicalTotal (const juce::Displays::Display& display)
    {
        return { display.topLeftPhysical.x,
                 display.topLeftPhysical.y,
                 juce::roundToInt (display.totalArea.getWidth() * display.scale),
                 juce::roundToInt (display.totalArea.getHeight() * display.scale) };
    }

    // The largest part of a display that one of the work areas covers; the display's own user
    // area where none covers any of it. The part stays within its physical pixels.
    juce::Rectangle<int> findUserArea (const juce::Displays::Display& display, const std::vector<PhysicalArea>& workAreas)
    {
        const auto physicalTotal = getPhysicalTotal (display);
        PhysicalArea best;

        for (const auto& area : workAreas)
        {
            const auto covered = area.getIntersection (physicalTotal);

            if ((int64_t) covered.getWidth() * covered.getHeight() > (int64_t) best.getWidth() * best.getHeight())
                best = covered;
        }

        if (best.isEmpty())
            return display.userArea;

        return toLogical (best, display, Rounding::within);
    }
} // namespace

juce::Rectangle<int> toLogical (juce::Rectangle<int> physical, const juce::Displays::Display& display, Rounding rounding)
{
    // Each edge on its own, so that an area ends where the next one starts, in both units.
    const auto toLogicalEdge = [&display, rounding] (int physicalEdge, int physicalStart, int logicalStart, bool isStart)
    {
        const auto logical = logicalStart + (physicalEdge - physicalStart) / display.scale;

        // A whole number of logical pixels reached through a fraction of a pixel stays whole.
        const auto nearest = std::round (logical);

        if (std::abs (logical - nearest) < 1.0e-6)
            return (int) nearest;

        // Covering, the start rounds down and the end up; within, the other way round.
        const auto down = (rounding == Rounding::covering) == isStart;
        return (int) (down ? std::floor (logical) : std::ceil (logical));
    };

    const auto& origin = display.topLeftPhysical;
    const auto& logicalOrigin = display.totalArea.getPosition();

    const auto left = toLogicalEdge (physical.getX(), origin.x, logicalOrigin.x, true);
    const auto top = toLogicalEdge (physical.getY(), origin.y, logicalOrigin.y, true);

    // An area narrower than a logical pixel has nothing within it.
    return juce::Rectangle<int>::leftTopRightBottom (left,
                                                     top,
                                                     juce::jmax (left, toLogicalEdge (physical.getRight(), origin.x, logicalOrigin.x, false)),
                                                     juce::jmax (top, toLogicalEdge (physical.getBottom(), origin.y, logicalOrigin.y, false)));
}

juce::Rectangle<int> toLogical (juce::Rectangle<int> physical, Rounding rounding)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto& displays = juce::Desktop::getInstance().getDisplays();

    if (const auto* display = displays.getDisplayForRect (physical, true))
        return toLogical (physical, *display, rounding);

    return physical;
}

std::vector<juce::Rectangle<int>> getAreasBesideStruts (const std::vector<juce::Rectangle<int>>& displays,
                                                        const std::vector<std::vector<long>>& struts,
                                                        juce::Point<int> screenSize)
{
    std::vector<ReservedArea> strips;

    for (const auto& strut : struts)
        for (const auto& strip : toReservedAreas (strut, screenSize.x, screenSize.y))
            strips.push_back (strip);

    std::vector<juce::Rectangle<int>> areas;

    for (const auto& display : displays)
        areas.push_back (withoutStrips (display, strips));

    return areas;
}

std::vector<DisplayArea> getDisplayAreas()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (const auto& injected = Internal::getState().displayOverride)
        return *injected;

    // JUCE reports each display's whole area as its user area on X, so the desktop's work
    // area (without its panels) is read here.
    const auto& displays = juce::Desktop::getInstance().getDisplays().displays;
    std::vector<PhysicalArea> physicalTotals;

    for (const auto& display : displays)
        physicalTotals.push_back (getPhysicalTotal (display));

    const auto workAreas = readWorkAreas (physicalTotals);
    std::vector<DisplayArea> areas;

    for (const auto& display : displays)
        areas.push_back ({ display.totalArea, findUserArea (display, workAreas) });

    return areas;
}

} // namespace StatusBar
