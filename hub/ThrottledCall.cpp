#include "ThrottledCall.h"

#include <cmath>

ThrottledCall::ThrottledCall (std::function<void()> functionToCall, int minimumIntervalMsToUse)
    : function (std::move (functionToCall)),
      minimumIntervalMs (minimumIntervalMsToUse)
{
}

ThrottledCall::~ThrottledCall()
{
    cancel();
}

void ThrottledCall::trigger()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A call already waiting for its interval takes this trigger along.
    if (!isTimerRunning())
        triggerAsyncUpdate();
}

void ThrottledCall::cancel()
{
    cancelPendingUpdate();
    stopTimer();
}

void ThrottledCall::handleAsyncUpdate()
{
    callOrWait();
}

void ThrottledCall::timerCallback()
{
    // JUCE's timers may fire a few milliseconds early: the interval is checked again.
    callOrWait();
}

void ThrottledCall::callOrWait()
{
    const auto waitMs = lastCallMs + minimumIntervalMs - juce::Time::getMillisecondCounterHiRes();

    if (waitMs > 0.0)
    {
        startTimer (juce::jmax (1, (int) std::ceil (waitMs)));
        return;
    }

    stopTimer();
    call();
}

void ThrottledCall::call()
{
    lastCallMs = juce::Time::getMillisecondCounterHiRes();

    if (function)
        function();
}
