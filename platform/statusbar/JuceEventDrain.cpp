// JUCE keeps its X window system, with the connection it reads, behind this switch.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "internal/JuceEventDrain.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace StatusBar::Internal
{
namespace
{
    ::Display* getJuceDisplay()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }
} // namespace

JuceEventDrain::JuceEventDrain()
{
    startTimer (intervalMs);
    ++numDraining;
}

JuceEventDrain::~JuceEventDrain()
{
    stopTimer();
    --numDraining;
}

bool JuceEventDrain::isAnyDraining()
{
    return numDraining > 0;
}

void JuceEventDrain::readEventsAlongWithAReply()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (auto* display = getJuceDisplay())
        XSync (display, False);
}

void JuceEventDrain::timerCallback()
{
    auto* display = getJuceDisplay();

    // Counting what is queued already reads nothing from the socket.
    if (display != nullptr && XEventsQueued (display, QueuedAlready) > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (display));
}

} // namespace StatusBar::Internal
