/*
    AsyncHelper: calls one stored function on the message thread some time after it was
    triggered; triggers that arrive before the call merge into that one call.

    Owned by the part that needs the deferred call (the merger owns two). Any thread may
    trigger; the function runs on the message thread only.
*/

#pragma once

#include <juce_events/juce_events.h>

#include <functional>

class AsyncHelper : public juce::AsyncUpdater
{
public:
    explicit AsyncHelper (std::function<void()> functionToCall);

    /** Cancels a pending call: the function is never called once the helper is gone. */
    ~AsyncHelper() override;

    void handleAsyncUpdate() override;

private:
    std::function<void()> callback;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AsyncHelper)
};
