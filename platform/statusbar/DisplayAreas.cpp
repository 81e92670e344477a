#include "DisplayAreas.h"

#include "internal/StatusBarState.h"
#include "internal/XConnection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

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

    // The desktop's usable areas in physical pixels, as its window manager or panel publishes
    // them: GTK's per-monitor list for the current desktop where present, else the EWMH work
    // area of the current desktop. Empty where the desktop publishes neither.
    std::vector<PhysicalArea> readWorkAreas()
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

        return {};
    }

    // The largest part of a display that one of the work areas covers; the display's own user
    // area where none covers any of it.
    juce::Rectangle<int> findUserArea (const juce::Displays::Display& display, const std::vector<PhysicalArea>& workAreas)
    {
        const auto physicalTotal = juce::Rectangle<int> (display.topLeftPhysical.x,
                                                         display.topLeftPhysical.y,
                                                         juce::roundToInt (display.totalArea.getWidth() * display.scale),
                                                         juce::roundToInt (display.totalArea.getHeight() * display.scale));
        PhysicalArea best;

        for (const auto& area : workAreas)
        {
            const auto covered = area.getIntersection (physicalTotal);

            if ((int64_t) covered.getWidth() * covered.getHeight() > (int64_t) best.getWidth() * best.getHeight())
                best = covered;
        }

        if (best.isEmpty())
            return display.userArea;

        const auto toLogical = [&display] (juce::Point<int> physical)
        {
            return display.totalArea.getPosition() + ((physical - display.topLeftPhysical).toDouble() / display.scale).roundToInt();
        };

        return juce::Rectangle<int>::leftTopRightBottom (toLogical (best.getTopLeft()).x,
                                                         toLogical (best.getTopLeft()).y,
                                                         toLogical (best.getBottomRight()).x,
                                                         toLogical (best.getBottomRight()).y);
    }
} // namespace

std::vector<DisplayArea> getDisplayAreas()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (const auto& injected = Internal::getState().displayOverride)
        return *injected;

    // JUCE reports each display's whole area as its user area on X, so the desktop's work
    // area (without its panels) is read here.
    const auto workAreas = readWorkAreas();
    std::vector<DisplayArea> areas;

    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        areas.push_back ({ display.totalArea, findUserArea (display, workAreas) });

    return areas;
}

} // namespace StatusBar
