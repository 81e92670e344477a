/*
 * Wraps the Windows layer's administrator check and starts the own executable through the "runas"
 * verb. It reports the outcome to the callback and then asks the application to quit, but only
 * when the copy started or the user cancelled.
 */
#include "installer/app/Elevation.h"

#include "WindowsPlatform.h"

#include <juce_events/juce_events.h>

namespace Zepsonic
{

bool isUserAdmin()
{
    return WindowsPlatform::isUserAdmin();
}

void relaunchElevated (ElevationCallback callback)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto executable = WindowsPlatform::getOwnExecutableFile();

    if (isUserAdmin() || executable == juce::File())
        return;

    WindowsPlatform::ShellExecuteRequest request;
    request.verb = "runas";
    request.file = executable;
    request.showCommand = 1;

    const auto result = WindowsPlatform::shellExecute (request);
    const auto quitAfterwards = result.succeeded || result.lastError == WindowsPlatform::errorCancelled;

    // The callback runs before the quit request, so it can still save or delete the state file
    // while the application is alive.
    if (callback)
        callback (result.succeeded);

    if (quitAfterwards)
        if (auto* application = juce::JUCEApplicationBase::getInstance())
            application->systemRequestedQuit();
}

} // namespace Zepsonic
