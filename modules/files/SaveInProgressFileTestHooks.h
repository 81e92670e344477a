/*
    SaveInProgressFileTestHooks: lets a test act in the moment between an owner's removal
    finding no folder at the path and its next look there, as a user copying the folder back
    would. While a ScopedWhenNoFolder lives, every SaveInProgressFile::removeOwn that found no
    folder it could use calls its function with the folder's path, on the removing thread,
    before it looks again. Only tests include this header. Any thread.
*/

#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace SaveInProgressFileTestHooks
{

/** Called with the path of the folder that could not be used. */
using WhenNoFolder = std::function<void (const juce::File&)>;

class ScopedWhenNoFolder
{
public:
    explicit ScopedWhenNoFolder (WhenNoFolder function);

    /** Removals begun from now on no longer call the function; one already in it goes on. */
    ~ScopedWhenNoFolder();

private:
    JUCE_DECLARE_NON_COPYABLE (ScopedWhenNoFolder)
};

} // namespace SaveInProgressFileTestHooks
