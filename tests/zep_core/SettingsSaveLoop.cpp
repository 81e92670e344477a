// Saves a tree of a few megabytes into the settings file named on the command line, again and
// again, until the process is killed: tests end it in the middle of a save.

#include "ValueTreeFile.h"

#include <juce_events/juce_events.h>

int main (int argc, char* argv[])
{
    if (argc < 2)
        return 2;

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::ValueTree tree ("AppProperties");
    tree.setProperty ("AppUuid", "loop-uuid", nullptr);
    tree.setProperty ("Padding", juce::String::repeatedString ("x", 4 << 20), nullptr);

    ValueTreeFile stored (tree, juce::File (juce::String::fromUTF8 (argv[1])));

    for (;;)
        stored.save (tree);
}
