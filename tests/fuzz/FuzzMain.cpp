// The libFuzzer entry point of one target, chosen at build time by QUORVANE_FUZZ_TARGET. A
// broken property aborts, so libFuzzer keeps the input that broke it.

#include "FuzzChecks.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>

namespace
{
quorvanefuzz::Target findTarget()
{
    for (const auto& target : quorvanefuzz::getTargets())
        if (juce::String (target.name) == QUORVANE_FUZZ_TARGET)
            return target;

    std::fprintf (stderr, "no fuzz target named %s\n", QUORVANE_FUZZ_TARGET);
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Settings files and connections expect a message thread: this one.
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto target = findTarget();

    if (const auto problem = target.check (data, size); problem.isNotEmpty())
    {
        std::fprintf (stderr, "property broken in %s: %s\n", target.name, problem.toRawUTF8());
        std::abort();
    }

    return 0;
}
