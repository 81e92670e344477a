/*
 * Builds test applications and reads stored state. makeApp wraps a RecordingZepApp around a fresh
 * "RuntimeProperties" tree, the given persisted tree and fixed installer names and version values.
 * roamingFolder maps the sandbox's roaming known folder to a host path. waitForStoredStateFile
 * polls readTreeFile through the message loop until the file parses.
 */
#include "InstallerAppTestSupport.h"

namespace installertest
{

std::unique_ptr<RecordingZepApp> makeApp (int windowMode, juce::ValueTree persistedTree, juce::Point<int> defaultSize)
{
    return std::make_unique<RecordingZepApp> (windowMode,
                                              juce::ValueTree ("RuntimeProperties"),
                                              persistedTree,
                                              "Quorvane",
                                              "Quorvane Hub Installer",
                                              "1.1.2",
                                              65794,
                                              defaultSize,
                                              std::make_unique<juce::ComponentBoundsConstrainer>());
}

juce::File roamingFolder()
{
    return WindowsPlatform::toHostPath (WindowsPlatform::getKnownFolderPath (WindowsPlatform::KnownFolder::userAppData));
}

juce::ValueTree readTreeFile (const juce::File& file)
{
    juce::FileInputStream stream (file);
    // A file that cannot be opened gives an invalid tree, which keeps the wait below polling.
    return stream.openedOk() ? juce::ValueTree::readFromStream (stream) : juce::ValueTree();
}

bool waitForStoredStateFile (const juce::File& file)
{
    return quorvanetest::runMessageLoopUntil ([&file]
                                              { return readTreeFile (file).isValid(); },
                                              5000);
}

} // namespace installertest
