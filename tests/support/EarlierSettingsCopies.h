#pragma once

// Copies of a damaged settings file that earlier starts kept aside, named as the settings
// file's own code names them, for the tests of that code and of the whole hub. Any thread.

#include <juce_core/juce_core.h>

#include <vector>

namespace quorvanetest
{

struct EarlierCopies
{
    const char* name;
    juce::StringArray fileNames;
};

/** Copies dated after the clock (it was set back, a time zone changed, they came from another
    machine): five dated 2099, and twelve of today later in the day, numbered as further copies
    of one second are. */
inline std::vector<EarlierCopies> earlierCopiesDatedAfterTheClock (const juce::String& settingsFileName)
{
    const auto named = [&settingsFileName] (const juce::String& stamp, int count)
    {
        juce::StringArray names;

        for (int i = 1; i <= count; ++i)
            names.add (settingsFileName + ".damaged-" + stamp + (i > 1 ? "-" + juce::String (i) : juce::String()));

        return names;
    };

    const auto today = juce::Time::getCurrentTime().formatted ("%Y%m%d");
    return { { "five copies dated 2099", named ("20991231-235959", 5) },
             { "twelve copies of today, later in the day", named (today + "-235959", 12) } };
}

} // namespace quorvanetest
