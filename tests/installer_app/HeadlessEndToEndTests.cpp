// The built installer (small variants built from this folder's manifests and payload) run
// "--headless" in a sandbox of its own: exit codes, the exact log on standard output, and
// everything the installation leaves behind. Each test has its own sandbox root, so ctest may
// run them side by side; the successful run goes through the installation's fixed pauses
// (about 17 s).

#include "InstallerProcessRunner.h"
#include "WindowsPlatformTestHooks.h"

#include <gtest/gtest.h>

using namespace installertest;
using namespace WindowsPlatform;
using namespace WindowsPlatform::TestHooks;

namespace
{
constexpr int runTimeoutMs = 90000;

const juce::File e2eManifest (INSTALLER_APP_VARIANTS "/e2e/Manifest.xml");
const juce::File emptyManifest (INSTALLER_APP_VARIANTS "/empty/Manifest.xml");

struct HeadlessRunTest : public ::testing::Test
{
    ScopedSandbox sandbox;

    juce::File drive (const juce::String& relativePath) const { return sandbox.getDrive().getChildFile (relativePath); }

    juce::File stateFile (const juce::String& appName) const
    {
        return drive ("Users").findChildFiles (juce::File::findDirectories, false)[0].getChildFile ("AppData/Roaming/Quorvane/" + appName + " Installer/AppProperties.properties");
    }

    static juce::String echoes (const juce::File& manifest, int times)
    {
        return juce::String::repeatedString (manifestEcho (manifest), times);
    }

    /** The drive's files and links below folder, relative, sorted. */
    juce::StringArray filesBelow (const juce::String& folder) const
    {
        juce::StringArray names;

        for (const auto& f : drive (folder).findChildFiles (juce::File::findFiles, true))
            names.add (f.getRelativePathFrom (sandbox.getDrive()));

        names.sort (false);
        return names;
    }
};

juce::String registryValuesText (RegistryHive hive, const juce::String& keyPath)
{
    juce::StringArray lines;

    for (const auto& value : getRegistryValues (hive, keyPath))
    {
        const auto data = value.type == RegistryValueType::binary ? juce::String ("<binary>") : value.data.toString();
        lines.add (value.name + "=" + data);
    }

    return lines.joinIntoString ("\n");
}
} // namespace

TEST_F (HeadlessRunTest, WithoutAdministratorRightsEndsWithExitCodeOneAndPrintsNoLog)
{
    ScopedEnvironmentVariable notAdmin ("QUORVANE_WINDOWS_ADMIN", "0");

    const auto run = runInstaller (INSTALLER_APP_E2E_INSTALLER, { "--headless" }, runTimeoutMs);

    ASSERT_TRUE (run.finished);
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_EQ (run.output, echoes (e2eManifest, 5)) << "only the manifest, parsed at construction";
    EXPECT_FALSE (stateFile ("Partiscope").exists()) << "the state file goes with the orderly end";
    EXPECT_TRUE (filesBelow ("Program Files").isEmpty());
}

TEST_F (HeadlessRunTest, AManifestWithoutObjectsEndsWithAnError)
{
    ScopedEnvironmentVariable admin ("QUORVANE_WINDOWS_ADMIN", "1");

    const auto run = runInstaller (INSTALLER_APP_EMPTY_INSTALLER, { "x--headless--y" }, runTimeoutMs);

    ASSERT_TRUE (run.finished) << "a headless run never waits for objects";
    EXPECT_EQ (run.exitCode, 9);
    EXPECT_EQ (run.output, echoes (emptyManifest, 6) + "Installation finished with errors.\n"
                                                       "Installation failed. The installer lists no files to install.\n"
                                                       "Exiting...\n");
    EXPECT_FALSE (stateFile ("Empty Product").exists());
}
