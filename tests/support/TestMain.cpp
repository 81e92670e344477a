// The main of every test executable: JUCE's GUI and message manager live for the whole run,
// on the thread that runs the tests, which is the message thread.

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    return result;
}
