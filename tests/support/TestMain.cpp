// The main of every test executable: JUCE's GUI and message manager live for the whole run,
// on the thread that runs the tests, which is the message thread.

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
juce::JUCEApplicationBase* noApplication() { return nullptr; }

/** JUCE connects to ":0.0" when DISPLAY is unset or empty. On a machine where display tests
    run, ":0" is often one of their virtual displays, which goes away when its test ends and
    takes every program connected to it along ("connection to X server broken"). A test
    program started without a display gets one that no server ever listens on, as ctest gives
    it; display tests are started with a display of their own. */
void keepAwayFromOtherTestsDisplays()
{
    const auto* display = std::getenv ("DISPLAY");

    if (display == nullptr || *display == 0)
        ::setenv ("DISPLAY", ":65535", 1);
}
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    keepAwayFromOtherTestsDisplays();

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
