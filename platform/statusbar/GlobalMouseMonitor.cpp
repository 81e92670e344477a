#include "GlobalMouseMonitor.h"

#include "internal/StatusBarState.h"

namespace StatusBar::GlobalMouseMonitor
{

Token add (std::function<void()> handler)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto& state = Internal::getState();
    const auto token = ++state.lastToken;
    state.monitors[token] = std::move (handler);
    return token;
}

void remove (Token token)
{
    JUCE_ASSERT_MESSAGE_THREAD
    Internal::getState().monitors.erase (token);
}

} // namespace StatusBar::GlobalMouseMonitor
