/*
    ValueTreeFileTestHooks: lets a test stand in for a slow disk, or one that stops answering,
    without needing one. While a ScopedBeforeWrite lives, every write of a ValueTreeFile's file
    calls its function first, on the thread that writes (the save thread for the first save of
    a new file and for background saves, the caller's for saveNow); the write goes on when the
    function returns.
    Only tests, and test builds of the programs, include this header. Any thread.
*/

#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace ValueTreeFileTestHooks
{

/** Called with the file about to be written. */
using BeforeWrite = std::function<void (const juce::File&)>;

class ScopedBeforeWrite
{
public:
    explicit ScopedBeforeWrite (BeforeWrite function);

    /** Writes begun from now on no longer call the function; one already in it goes on. */
    ~ScopedBeforeWrite();

private:
    JUCE_DECLARE_NON_COPYABLE (ScopedBeforeWrite)
};

} // namespace ValueTreeFileTestHooks
