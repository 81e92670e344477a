#include "installer/app/CrashLog.h"

#include "SaveInProgressFile.h"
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

    file.getParentDirectory().createDirectory();

    // Whole or not at all: a log cut short by a full disk would read as the whole story.
    const auto windowsText = text.replace ("\r\n", "\n").replace ("\n", "\r\n");
    return SaveInProgressFile::replace (file, windowsText.toRawUTF8(), windowsText.getNumBytesAsUTF8()).wasOk();
}

void writeCrashLog (void*)
{
    write (juce::SystemStats::getStackBacktrace());
}

} // namespace Zepsonic::CrashLog
