#include "internal/XConnection.h"

#include <juce_events/juce_events.h>

#include <X11/Xlib.h>

#include <vector>

namespace StatusBar::Internal
{

std::shared_ptr<XConnection> XConnection::acquire()
{
    JUCE_ASSERT_MESSAGE_THREAD

    static std::weak_ptr<XConnection> shared;

    if (auto existing = shared.lock())
    {
        existing->dispatchSoon();
        return existing;
    }

    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return nullptr;

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return nullptr;

    auto connection = std::make_shared<XConnection> (display);
    connection->dispatchSoon();
    shared = connection;
    return connection;
}

XConnection::XConnection (Display* displayToUse)
    : display (displayToUse)
{
    juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (display), [this] (int)
                                              { dispatchPendingEvents(); });
}

XConnection::~XConnection()
{
    cancelPendingUpdate();
    juce::LinuxEventLoop::unregisterFdCallback (ConnectionNumber (display));
    XCloseDisplay (display);
}

unsigned long XConnection::getRootWindow() const noexcept
{
    return DefaultRootWindow (display);
}

int XConnection::getScreenNumber() const noexcept
{
    return DefaultScreen (display);
}

XConnection::ListenerId XConnection::addListener (Listener listener)
{
    listeners[++lastListenerId] = std::move (listener);
    return lastListenerId;
}

void XConnection::removeListener (ListenerId id)
{
    listeners.erase (id);
}

void XConnection::dispatchPendingEvents()
{
    JUCE_ASSERT_MESSAGE_THREAD

    while (XPending (display) > 0)
    {
        XEvent event;
        XNextEvent (display, &event);

        // A listener may remove listeners (its own among them), so call from a copy.
        std::vector<Listener> toCall;

        for (const auto& entry : listeners)
            toCall.push_back (entry.second);

        for (auto& listener : toCall)
            listener (event);
    }
}

void XConnection::dispatchSoon()
{
    triggerAsyncUpdate();
}

void XConnection::handleAsyncUpdate()
{
    dispatchPendingEvents();
}

void XConnection::sync()
{
    XSync (display, False);
    dispatchSoon();
}

} // namespace StatusBar::Internal
