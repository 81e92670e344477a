#include "installer/app/CrashLog.h"

#include "WindowsPlatform.h"

namespace Zepsonic::CrashLog
{

juce::File getFile()
{
    const auto roaming = WindowsPlatform::getKnownFolderPath (WindowsPlatform::KnownFolder::userAppData);

    if (roaming.isEmpty())
        return {};

    return WindowsPlatform::toHostPath (roaming).getChildFile ("Application Support/Zep Sonic/CrashLogs/Installer Crash.log");
}

bool write (const juce::String& text)
{
    const auto file = getFile();

    if (file == juce::File())
        return false;

    file.deleteFile();
    file.getParentDirectory().createDirectory();

    const auto windowsText = text.replace ("\r\n", "\n").replace ("\n", "\r\n");
    return file.replaceWithText (windowsText, false, false, nullptr);
}

void writeCrashLog (void*)
{
    write (juce::SystemStats::getStackBacktrace());
}

} // namespace Zepsonic::CrashLog
