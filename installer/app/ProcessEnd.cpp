#include "installer/app/ProcessEnd.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace Zepsonic
{

void shutDownAndExit (int exitCode)
{
    JUCE_ASSERT_MESSAGE_THREAD
    std::cout.flush();
    std::fflush (stdout);

    juce::JUCEApplicationBase::appWillTerminateByForce();

    // The caller's own object and the message manager are gone now: end here, so no return
    // path can reach them.
    std::cout.flush();
    std::fflush (stdout);
    std::_Exit (exitCode);
}

} // namespace Zepsonic
