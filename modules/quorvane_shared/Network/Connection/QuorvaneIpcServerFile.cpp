#include "QuorvaneIpcServerFile.h"

namespace Quorvane
{

juce::File quorvaneIpcServerFile (const juce::String& companyName)
{
    // The company is fixed by the first call; the folder is looked up at every call, so that
    // it follows HOME.
    static const juce::String fixedCompanyName = companyName;

    const auto file = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                          .getChildFile (fixedCompanyName)
                          .getChildFile ("Quorvane Hub")
                          .getChildFile ("ipcserver");

    if (!file.exists())
        file.create();

    return file;
}

} // namespace Quorvane
