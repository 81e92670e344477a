// Writes values into one key of the sandbox's HKLM, as one of several installers at once would:
// the key named on the command line gets Value0 ... Value<n-1>, each holding its own index.
// The sandbox root comes from the environment the test started it with. Ends with 1 at the
// first write the registry refuses, saying which.

#include "WindowsPlatform.h"

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc < 3)
        return 2;

    const auto key = juce::String::fromUTF8 (argv[1]);
    const auto numValues = juce::String (argv[2]).getIntValue();

    for (int i = 0; i < numValues; ++i)
    {
        const auto name = "Value" + juce::String (i);

        if (!WindowsPlatform::createRegistryKey (WindowsPlatform::RegistryHive::localMachine, key)
            || !WindowsPlatform::setRegistryString (WindowsPlatform::RegistryHive::localMachine, key, name, juce::String (i)))
        {
            std::cerr << "writing " << name << " into " << key << " failed" << std::endl;
            return 1;
        }
    }

    return 0;
}
