// The hand-over to the elevated copy, with the real installer on a display (Xvfb). A state
// file that asks for the install page makes a window start without administrator rights ask
// for elevation at once; the stand-in's answer is "ok", "cancel" or "fail".

#include "InstallerProcessRunner.h"
#include "WindowsPlatformTestHooks.h"
#include "installer/core/ManifestProperties.h"

#include <juce_data_structures/juce_data_structures.h>
#include <gtest/gtest.h>

#include <signal.h>

using namespace installertest;
using namespace WindowsPlatform::TestHooks;

namespace
{
const juce::File e2eManifest (INSTALLER_APP_VARIANTS "/e2e/Manifest.xml");

struct HandOverTest : public ::testing::Test
{
    ScopedSandbox sandbox;
    ScopedEnvironmentVariable notAdmin{ "QUORVANE_WINDOWS_ADMIN", "0" };

    juce::File roaming() const
    {
        return WindowsPlatform::toHostPath (WindowsPlatform::getKnownFolderPath (WindowsPlatform::KnownFolder::userAppData));
    }

    juce::File stateFile() const { return roaming().getChildFile ("Quorvane/Partiscope Installer/AppProperties.properties"); }

    /** A state file as the first instance leaves it for its elevated copy: the install page and
        the edited manifest, here with a chosen main folder, the optional reset tool unticked
        and changes the welcome page could never make (a required object removed, another
        name). */
    void writeStateAskingForTheInstallPage()
    {
        auto edited = ManifestProperties::fromXmlText (e2eManifest.loadFileAsString()).state.createCopy();
        auto objects = edited.getChildWithName ("Objects");
        objects.getChild (0).setProperty ("defaultInstallPath", "C:/Chosen Folder/Partiscope", nullptr);
        objects.removeChild (2, nullptr);
        objects.removeChild (1, nullptr);
        edited.setProperty ("AppName", "Something Else", nullptr);

        juce::ValueTree state ("AppProperties");
        state.setProperty ("NextPageToShow", 1, nullptr);
        state.appendChild (edited, nullptr);

        stateFile().getParentDirectory().createDirectory();
        juce::FileOutputStream out (stateFile());
        state.writeToStream (out);
    }

    void expectOneRelaunchRequest()
    {
        const auto requests = getShellExecuteRequests();
        ASSERT_EQ (requests.size(), 1);
        EXPECT_EQ (requests[0].verb, "runas");
        EXPECT_EQ (requests[0].file, juce::File (INSTALLER_APP_E2E_INSTALLER));
        EXPECT_EQ (requests[0].parameters, "") << "the elevated copy gets no arguments";
        EXPECT_EQ (requests[0].showCommand, 1);
    }

    /** Ends the elevated copy that the stand-in started for this sandbox: the one process of
        the installer whose environment names this sandbox root. */
    static void endElevatedCopy (const juce::File& root)
    {
        const auto marker = "QUORVANE_WINDOWS_ROOT=" + root.getFullPathName();

        for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false, "[0-9]*"))
        {
            juce::MemoryBlock environment;
            entry.getChildFile ("environ").loadFileAsData (environment);
            juce::StringArray variables;
            variables.addTokens (environment.toString().replaceCharacter ('\0', '\n'), "\n", {});

            if (variables.contains (marker) && entry.getChildFile ("exe").getLinkedTarget() == juce::File (INSTALLER_APP_E2E_INSTALLER))
                ::kill (entry.getFileName().getIntValue(), SIGTERM);
        }
    }
};
} // namespace

TEST_F (HandOverTest, CancelledPromptQuitsAndLeavesNoStateFile)
{
    ScopedEnvironmentVariable answer ("QUORVANE_WINDOWS_RUNAS", "cancel");
    writeStateAskingForTheInstallPage();

    const auto run = runInstallerUncaptured (INSTALLER_APP_E2E_INSTALLER, 30000);

    ASSERT_TRUE (run.finished) << "a cancel ends the installer";
    EXPECT_EQ (run.exitCode, 0);
    expectOneRelaunchRequest();
    EXPECT_FALSE (stateFile().exists());
    EXPECT_FALSE (stateFile().getSiblingFile ("AppProperties.properties.saving").exists());
}

TEST_F (HandOverTest, FailedRelaunchStaysOpenAndLeavesNoStateFile)
{
    ScopedEnvironmentVariable answer ("QUORVANE_WINDOWS_RUNAS", "fail");
    writeStateAskingForTheInstallPage();

    juce::ChildProcess firstInstance;
    ASSERT_TRUE (firstInstance.start (juce::String (INSTALLER_APP_E2E_INSTALLER), 0));

    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    while (getShellExecuteRequests().isEmpty() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (50);

    // Long enough for a debounced save to have brought the file back.
    juce::Thread::sleep (6000);

    EXPECT_TRUE (firstInstance.isRunning()) << "a failure other than a cancel keeps the installer open";
    expectOneRelaunchRequest();
    EXPECT_FALSE (stateFile().exists());
    firstInstance.kill();
}

TEST_F (HandOverTest, ElevatedCopyInstallsAtOnceWithTheUsersChoicesOnly)
{
    ScopedEnvironmentVariable answer ("QUORVANE_WINDOWS_RUNAS", "ok");
    writeStateAskingForTheInstallPage();

    const auto run = runInstallerUncaptured (INSTALLER_APP_E2E_INSTALLER, 30000);

    ASSERT_TRUE (run.finished) << "the first instance quits after the relaunch";
    EXPECT_EQ (run.exitCode, 0);
    expectOneRelaunchRequest();

    // The elevated copy: the installation starts at once, from the state file, in the chosen
    // folder; everything else as the installer carries it.
    const auto shortcut = sandbox.getDrive().getChildFile ("ProgramData/Microsoft/Windows/Start Menu/Programs/Quorvane/Partiscope.lnk");
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (!shortcut.existsAsFile() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (100);

    juce::Thread::sleep (7000); // the remaining steps
    endElevatedCopy (sandbox.getRoot());

    WindowsPlatform::Shortcut record;
    ASSERT_TRUE (WindowsPlatform::readShortcut (shortcut, record));
    EXPECT_EQ (record.target, "C:\\Chosen Folder\\Partiscope\\Partiscope.exe");
    EXPECT_TRUE (sandbox.getDrive().getChildFile ("Chosen Folder/Partiscope/Partiscope.exe").existsAsFile());
    EXPECT_TRUE (sandbox.getDrive().getChildFile ("Chosen Folder/Partiscope/Uninstall Partiscope.bat").existsAsFile()) << "named after the carried manifest";
    EXPECT_FALSE (sandbox.getDrive().getChildFile ("Program Files/Quorvane/Partiscope").exists());
    EXPECT_TRUE (sandbox.getDrive().getChildFile ("ProgramData/Quorvane/Partiscope/Driver Setup.exe").existsAsFile()) << "a required object cannot be removed";
    EXPECT_FALSE (sandbox.getDrive().getChildFile ("ProgramData/Quorvane/Quorvane Hub/Reset Quorvane Ports.exe").exists()) << "the unticked optional object";
}
