// Writes values into one key of the sandbox's HKLM, as one of several installers at once would:
// the key named on the command line gets Value0 ... Value<n-1>, each holding its own index.
// The sandbox root comes from the environment the test started it with. Ends with 1 at the
// first write the registry refuses, saying which and why.

#include "WindowsPlatform.h"

#include <functional>
#include <iostream>

namespace
{
// A change is refused when another process holds the table's lock for the whole lock wait. On a
// loaded machine the other writers' turns, each a table written and synced, can add up to that,
// so such a refusal is tried again, as an installer's user would; whatever else is refused is not.
bool writeRetryingWhileLocked (const std::function<bool()>& write)
{
    constexpr int maxTries = 12;

    for (int attempt = 1;; ++attempt)
    {
        if (write())
            return true;

        if (attempt == maxTries || !WindowsPlatform::getLastErrorText().contains ("stayed locked by another process"))
            return false;
    }
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 3)
        return 2;

    using WindowsPlatform::RegistryHive;
    const auto key = juce::String::fromUTF8 (argv[1]);
    const auto numValues = juce::String (argv[2]).getIntValue();

    for (int i = 0; i < numValues; ++i)
    {
        const auto name = "Value" + juce::String (i);

        if (!writeRetryingWhileLocked ([&]
                                       { return WindowsPlatform::createRegistryKey (RegistryHive::localMachine, key); }) ||
            !writeRetryingWhileLocked ([&]
                                       { return WindowsPlatform::setRegistryString (RegistryHive::localMachine, key, name, juce::String (i)); }))
        {
            std::cerr << "writing " << name << " into " << key << " failed: " << WindowsPlatform::getLastErrorText() << std::endl;
            return 1;
        }
    }

    return 0;
}
