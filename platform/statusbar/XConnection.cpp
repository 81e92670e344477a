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

    // JUCE calls every callback whose socket was ready in a round, also one unregistered
    // earlier in that round: when this connection's last user lets go meanwhile, the callback
    // finds it gone rather than calling into a destroyed object.
    juce::LinuxEventLoop::registerFdCallback (ConnectionNumber (display), [weak = std::weak_ptr<XConnection> (connection)] (int)
                                              {
                                                  if (auto alive = weak.lock())
                                                      alive->dispatchPendingEvents(); });
    connection->dispatchSoon();
    shared = connection;
    return connection;
}

XConnection::XConnection (Display* displayToUse)
    : display (displayToUse)
{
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

        // A listener may add or remove listeners (its own among them): the event goes to those
        // there when it was read, and not to one removed meanwhile, whose owner may be gone.
        std::vector<ListenerId> toCall;

        for (const auto& entry : listeners)
            toCall.push_back (entry.first);

        for (const auto id : toCall)
        {
            const auto listener = listeners.find (id);

            if (listener != listeners.end())
            {
                const auto call = listener->second;
                call (event);
            }
        }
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
