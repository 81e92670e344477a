#include "SubWindowDeleter.h"

#include "HubSystemTraySubWindow.h"
#include "HubSystemTrayWindow.h"
#include "TrayPlacement.h"

namespace Quorvane
{

SubWindowDeleter::SubWindowDeleter (std::unique_ptr<HubSystemTraySubWindow>& subWindowToWatch)
    : subWindow (subWindowToWatch)
{
}

SubWindowDeleter::~SubWindowDeleter()
{
    stopTimer();
}

void SubWindowDeleter::timerCallback()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (subWindow != nullptr)
    {
        const auto mouse = HubSystemTrayWindow::getRoundedMousePosition();

        if (subWindow->getScreenBounds().contains (mouse))
            return;
    }

    // Nothing is left to watch once the sub-window has gone; a new one brings a new deleter.
    stopTimer();
    subWindow.reset();
}

} // namespace Quorvane
