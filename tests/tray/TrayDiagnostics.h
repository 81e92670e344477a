#pragma once

// What would show why a step of a test with the built hub on a tray desktop failed, for the
// test's output: the hub's log, state and thread stacks, the tray's windows as the desktop shows
// them and what happened to the windows since recording began, and the picture of the screen
// saved beside the build's tests under the test's name. Test thread only.

#include "HubProcess.h"
#include "TrayDesktop.h"

namespace quorvanetest
{

juce::String describeTrayDesktop (TrayDesktop& desktop, HubProcess& hub, const juce::Image& screen);

} // namespace quorvanetest
