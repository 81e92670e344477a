#pragma once

// Shared between the opener and its test hooks: the recorder currently installed.

#include "DocumentOpenerTestHooks.h"

#include <mutex>

namespace DocumentOpener::Internal
{

struct RecorderState
{
    std::mutex lock;
    bool active = false;
    std::vector<TestHooks::Request> requests;
};

RecorderState& getRecorderState();

} // namespace DocumentOpener::Internal
