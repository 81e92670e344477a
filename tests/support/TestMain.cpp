// The main of every test executable: JUCE's GUI and message manager live for the whole run,
// on the thread that runs the tests, which is the message thread.

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

namespace
{
juce::JUCEApplicationBase* noApplication() { return nullptr; }
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // A test program has no application entry point. Tests build application objects of
    // their own, and JUCE accepts those only in a program that says it is an application.
    juce::JUCEApplicationBase::createInstance = &noApplication;

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    return result;
}
