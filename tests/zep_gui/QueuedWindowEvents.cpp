// JUCE keeps its X window system, with the connection it reads, behind this switch.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "GuiTestSupport.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace guitest
{

void readQueuedWindowEvents()
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr)
        return;

    // The round trip puts every event the server sent so far into the queue; JUCE's callback
    // for the connection then reads until the queue is empty.
    auto* x = juce::X11Symbols::getInstance();
    x->xSync (display, False);
    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x->xConnectionNumber (display));
}

} // namespace guitest
