#pragma once

// Test-only control of DocumentOpener: a recorder that takes every request instead of starting
// the opener. Never included by product code.

#include "DocumentOpener.h"

#include <vector>

namespace DocumentOpener::TestHooks
{

/** One request as the recorder saw it. */
struct Request
{
    juce::File document;
    juce::int64 sizeWhenOpened = -1; // the file's size at the moment of the request, -1 when missing
};

/** While it lives, requests are recorded here and no program is started. One at a time. */
class ScopedRecorder
{
public:
    ScopedRecorder();
    ~ScopedRecorder();

    std::vector<Request> getRequests() const;

private:
    JUCE_DECLARE_NON_COPYABLE (ScopedRecorder)
};

} // namespace DocumentOpener::TestHooks
