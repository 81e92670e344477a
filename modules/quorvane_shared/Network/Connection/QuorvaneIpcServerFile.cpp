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

    // Creating the file through a link there would put it wherever the link points, outside
    // this folder: the port file is a regular file of its own.
    if (file.isSymbolicLink())
        file.deleteFile();

    if (!file.exists())
        file.create();

    return file;
}

} // namespace Quorvane
