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
    const auto waitMs = calledBefore ? lastCallMs + minimumIntervalMs - juce::Time::getMillisecondCounterHiRes() : 0.0;

    if (waitMs > 0.0)
        startTimer (juce::jmax (1, (int) std::ceil (waitMs)));
    else
        call();
}

void ThrottledCall::timerCallback()
{
    stopTimer();
    call();
}

void ThrottledCall::call()
{
    lastCallMs = juce::Time::getMillisecondCounterHiRes();
    calledBefore = true;

    if (function)
        function();
}
