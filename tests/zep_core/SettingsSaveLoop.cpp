// Saves a tree of a few megabytes into the settings file named on the command line, again and
// again: until the process is killed (tests end it in the middle of a save), or as many times
// as the second argument says. Ends with 1 at the first save that fails, saying so.

#include "ValueTreeFile.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc < 2)
        return 2;

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto numSaves = argc > 2 ? juce::String (argv[2]).getIntValue() : -1;

    juce::ValueTree tree ("AppProperties");
    tree.setProperty ("AppUuid", "loop-uuid", nullptr);
    tree.setProperty ("Padding", juce::String::repeatedString ("x", 4 << 20), nullptr);

    ValueTreeFile stored (tree, juce::File (juce::String::fromUTF8 (argv[1])));

    for (int i = 0; numSaves < 0 || i < numSaves; ++i)
    {
        if (!stored.save (tree))
        {
            std::cerr << "save " << i + 1 << " failed" << std::endl;
            return 1;
        }
    }

    return 0;
}
