/*
 * Keeps a global mouse-down monitor installed for the listener's lifetime through a private Impl:
 * its constructor adds the monitor and keeps the token, its destructor removes it, and each
 * reported press runs the stored callback.
 */
#include "OutsideClickListener.h"

#include "GlobalMouseMonitor.h"

#include <juce_events/juce_events.h>

class OutsideClickListener::Impl
{
public:
    explicit Impl (std::function<void()> onOutsideClick)
        : callback (std::move (onOutsideClick))
    {
        // The monitor reports the click only; which button or where does not matter here.
        token = StatusBar::GlobalMouseMonitor::add ([this]
                                                    {
                                                        // An empty callback is skipped, so a press elsewhere
                                                        // then does nothing.
                                                        if (callback)
                                                            callback(); });
    }

    ~Impl()
    {
        if (token != 0)
            StatusBar::GlobalMouseMonitor::remove (token);
    }

private:
    std::function<void()> callback;
    StatusBar::GlobalMouseMonitor::Token token = 0;
};

// Impl lives on the heap, so the this captured by the monitor's lambda stays valid for as long as
// the monitor can call it.
OutsideClickListener::OutsideClickListener (std::function<void()> onOutsideClick)
    : impl (std::make_unique<Impl> (std::move (onOutsideClick))){
          JUCE_ASSERT_MESSAGE_THREAD
      }

      OutsideClickListener::~OutsideClickListener()
{
    JUCE_ASSERT_MESSAGE_THREAD
}
