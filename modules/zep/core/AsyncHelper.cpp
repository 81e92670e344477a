/*
 * Runs the stored function on the message thread when the JUCE async update fires.
 */
#include "AsyncHelper.h"

AsyncHelper::AsyncHelper (std::function<void()> functionToCall)
    : callback (std::move (functionToCall))
{
}

AsyncHelper::~AsyncHelper()
{
    cancelPendingUpdate();
}

void AsyncHelper::handleAsyncUpdate()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (callback)
        callback();
}
