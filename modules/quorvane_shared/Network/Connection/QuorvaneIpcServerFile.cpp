#include "QuorvaneIpcServerFile.h"

namespace Quorvane
{

juce::File quorvaneIpcServerFile (const juce::String& companyName)
{
    static const juce::File file = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                       .getChildFile (companyName)
                                       .getChildFile ("Quorvane Hub")
                                       .getChildFile ("ipcserver");

    if (! file.exists())
        file.create();

    return file;
}

} // namespace Quorvane
