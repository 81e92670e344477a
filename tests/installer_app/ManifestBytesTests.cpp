// The built installer whose manifest is not UTF-8 (a name saved as Latin-1) run "--headless" as
// administrator: the manifest is refused with a clear error before any JUCE string holds its
// bytes, so a Debug build reports no JUCE assertion, and nothing is installed.

#include "InstallerProcessRunner.h"
#include "WindowsPlatformTestHooks.h"

#include <gtest/gtest.h>

using namespace installertest;
using namespace WindowsPlatform::TestHooks;

TEST (ManifestBytes, AManifestThatIsNotUtf8IsRefusedWithoutAJuceAssertion)
{
    ScopedSandbox sandbox;
    ScopedEnvironmentVariable admin ("QUORVANE_WINDOWS_ADMIN", "1");

    // Standard error joins the output: that is where JUCE reports its assertions.
    const auto run = runInstaller ("/bin/sh", { "-c", "exec \"$0\" --headless 2>&1", INSTALLER_APP_LATIN1_INSTALLER }, 90000);

    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 9) << run.output;
    EXPECT_FALSE (run.output.contains ("JUCE Assertion failure")) << run.output;
    EXPECT_TRUE (run.output.contains ("The installer's manifest is not UTF-8 text; it is not read.\n")) << run.output;
    EXPECT_TRUE (run.output.endsWith ("Installation finished with errors.\n"
                                      "Installation failed. The installer lists no files to install.\n"
                                      "Exiting...\n"))
        << run.output;
    EXPECT_TRUE (sandbox.getDrive().getChildFile ("Program Files").findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
}
