// The built installer run "--headless" as administrator while the user puts a link to a folder
// of their choice in place of the installer's state folder, after the run has begun: at the
// moment its post-install program runs, which waits until the test has made the swap. Nothing
// in that folder may be written, replaced or removed, and the state file's removal at the end
// is reported instead.

#include "FolderSnapshot.h"
#include "InstallerProcessRunner.h"
#include "WindowsPlatformTestHooks.h"

#include <gtest/gtest.h>

using namespace installertest;
using namespace WindowsPlatform;
using namespace WindowsPlatform::TestHooks;

TEST (StateFolderSwap, ALinkPutInPlaceOfTheStateFolderDuringARunLeadsNowhere)
{
    ScopedSandbox sandbox;
    const ScopedEnvironmentVariable admin ("QUORVANE_WINDOWS_ADMIN", "1");
    const auto stateFolder = toHostPath (getKnownFolderPath (KnownFolder::userAppData)).getChildFile ("Quorvane/Partiscope Installer");
    const auto stateFile = stateFolder.getChildFile ("AppProperties.properties");
    const auto movedAside = sandbox.getRoot().getChildFile ("state folder moved aside");
    const auto outside = sandbox.getRoot().getChildFile ("outside");
    const auto started = sandbox.getRoot().getChildFile ("post-install started");

    // The folder the link leads to holds files of the state file's names.
    ASSERT_TRUE (outside.createDirectory());
    ASSERT_TRUE (outside.getChildFile ("AppProperties.properties").replaceWithText ("kept"));
    ASSERT_TRUE (outside.getChildFile ("AppProperties.properties.saving-1-1").replaceWithText ("kept"));
    ASSERT_TRUE (outside.getChildFile ("AppProperties.properties.damaged-20000101-000000").replaceWithText ("kept"));

    // The post-install program waits for this file; it is made however the test ends.
    struct Release
    {
        juce::File file;
        ~Release() { file.create(); }
    } release{ sandbox.getRoot().getChildFile ("post-install released") };

    juce::ChildProcess installer;
    ASSERT_TRUE (installer.start (juce::StringArray{ "/bin/sh", "-c", "exec \"$0\" --headless 2>&1", INSTALLER_APP_INTERRUPTED_INSTALLER }));

    for (int i = 0; i < 4500 && !started.exists() && installer.isRunning(); ++i)
        juce::Thread::sleep (20);

    ASSERT_TRUE (started.exists()) << "the installer reached its post-install program";
    ASSERT_TRUE (stateFile.existsAsFile()) << "the state file was written at start";

    ASSERT_TRUE (stateFolder.moveFileTo (movedAside));
    ASSERT_TRUE (outside.createSymbolicLink (stateFolder, false));
    const auto outsideBefore = quorvanetest::describeFolder (outside);

    release.file.create();
    const auto output = installer.readAllProcessOutput();
    ASSERT_TRUE (installer.waitForProcessToFinish (headlessRunTimeoutMs));

    EXPECT_TRUE (output.contains ("Installation finished successfully.")) << output;
    EXPECT_EQ (quorvanetest::describeFolder (outside), outsideBefore) << "nothing in the folder the link leads to is touched\n"
                                                                      << output;
    EXPECT_TRUE (output.contains ("Settings file " + stateFile.getFullPathName() + ": could not be removed (its folder " + stateFolder.getFullPathName() + " is no longer the folder it was")) << output;
}
