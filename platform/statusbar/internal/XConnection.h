/*
    XConnection: the status-bar layer's own connection to the X server named by DISPLAY, for
    the desktop protocols JUCE does not speak (the system tray's docking, the tray manager's
    arrival and end, other applications' clicks). Its events are read on the message thread,
    from JUCE's event loop, and handed to every listener. Shared by whoever needs it and closed
    when the last one lets go. Not part of the layer's interface.

    Message thread only.
*/

#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <memory>

// Xlib stays out of headers: its macros (None, Bool, Status) clash with JUCE's names.
struct _XDisplay;
union _XEvent;

namespace StatusBar::Internal
{

class XConnection : private juce::AsyncUpdater
{
public:
    using Listener = std::function<void (_XEvent&)>;
    using ListenerId = int;

    /** The shared connection, opened on first use; null without a reachable X server. */
    static std::shared_ptr<XConnection> acquire();

    ~XConnection() override;

    _XDisplay* getDisplay() const noexcept { return display; }
    unsigned long getRootWindow() const noexcept;
    int getScreenNumber() const noexcept;

    ListenerId addListener (Listener listener);
    void removeListener (ListenerId id);

    /** Hands every event the connection holds to the listeners. Called when the connection's
        socket has data. */
    void dispatchPendingEvents();

    /** Dispatches, from the message loop, the events that requests waiting for a reply have
        read into Xlib's queue meanwhile: those never make the socket readable again. Every
        acquire() asks for it, as its user is about to make such requests. */
    void dispatchSoon();

    /** Flushes the requests made so far; their events are dispatched soon after. */
    void sync();

    XConnection (_XDisplay* displayToUse);

private:
    void handleAsyncUpdate() override;

    _XDisplay* display = nullptr;
    std::map<ListenerId, Listener> listeners;
    ListenerId lastListenerId = 0;

    XConnection (const XConnection&) = delete;
    XConnection& operator= (const XConnection&) = delete;
};

} // namespace StatusBar::Internal
