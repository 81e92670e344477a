// A small application on ZepApp that the lifecycle tests start as a child process, so that
// JUCE's own start-up, message loop, quit and shut-down run for real.
//
// Arguments: "--mode N" window mode; "--quit" quit once initialised; "--close-window" press
// the main window's close button once it is the active window. Anything else (such as
// "--headless") reaches initialise as part of the command line. Prints one line per stage.

#include "ZepApp.h"

#include <iostream>

namespace
{
int argumentAfter (const juce::String& name, int fallback)
{
    const auto arguments = juce::JUCEApplicationBase::getCommandLineParameterArray();
    const auto index = arguments.indexOf (name);
    return index >= 0 && index + 1 < arguments.size() ? arguments[index + 1].getIntValue() : fallback;
}

void say (const juce::String& line)
{
    std::cout << line << std::endl;
}
} // namespace

class ZepAppTestHost : public Zepsonic::ZepApp,
                       private juce::Timer
{
public:
    ZepAppTestHost()
        : ZepApp (argumentAfter ("--mode", 0),
                  juce::ValueTree ("RuntimeProperties"),
                  makeAppTree(),
                  "Quorvane",
                  "Zep Test Host",
                  "0.0.1")
    {
        say ("constructed");
    }

    ~ZepAppTestHost() override
    {
        say ("destroyed");
    }

    void initialise (const juce::String& commandLine) override
    {
        ZepApp::initialise (commandLine);
        say ("initialised window=" + juce::String (getMainWindow() != nullptr ? 1 : 0) + " uuid=" + getRuntimeTree()["AppUuid"].toString());

        if (commandLine.contains ("--quit"))
            juce::MessageManager::callAsync ([]
                                             { juce::JUCEApplicationBase::getInstance()->systemRequestedQuit(); });

        if (commandLine.contains ("--close-window"))
        {
            startedWaiting = juce::Time::getMillisecondCounter();
            startTimer (20);
        }
    }

    void shutdown() override
    {
        ZepApp::shutdown();
        say ("shutdown window=" + juce::String (getMainWindow() != nullptr ? 1 : 0));
    }

private:
    juce::uint32 startedWaiting = 0;

    static juce::ValueTree makeAppTree()
    {
        juce::ValueTree tree ("AppProperties");
        tree.setProperty ("AppUuid", juce::Uuid().toString(), nullptr);
        return tree;
    }

    void timerCallback() override
    {
        auto* window = getMainWindow();

        if (window == nullptr || !window->isActiveWindow())
        {
            // Never shown: end without the close button, so the test sees the failure.
            if (juce::Time::getMillisecondCounter() - startedWaiting > 10000)
            {
                stopTimer();
                say ("window never became active");
                setApplicationReturnValue (3);
                systemRequestedQuit();
            }

            return;
        }

        stopTimer();
        say ("window active");
        window->closeButtonPressed();
    }
};

START_JUCE_APPLICATION (ZepAppTestHost)
