/*
 * Installs and removes the shared recorder state under its lock: construction activates it with an
 * empty list, getRequests copies the list, and destruction deactivates and empties it.
 */
#include "DocumentOpenerTestHooks.h"
#include "DocumentOpenerInternal.h"

namespace DocumentOpener::TestHooks
{

ScopedRecorder::ScopedRecorder()
{
    auto& state = Internal::getRecorderState();
    const std::lock_guard<std::mutex> guard (state.lock);
    // Only a debug assertion enforces one recorder at a time.
    jassert (!state.active);
    state.active = true;
    state.requests.clear();
}

ScopedRecorder::~ScopedRecorder()
{
    auto& state = Internal::getRecorderState();
    const std::lock_guard<std::mutex> guard (state.lock);
    state.active = false;
    state.requests.clear();
}

std::vector<Request> ScopedRecorder::getRequests() const
{
    auto& state = Internal::getRecorderState();
    const std::lock_guard<std::mutex> guard (state.lock);
    return state.requests;
}

} // namespace DocumentOpener::TestHooks
