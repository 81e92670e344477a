// Two built installers of different products run "--headless" at the same moment on one
// machine (one sandbox), as an administrator may start them from a script. Several machines run
// side by side, so that runs whose steps meet at the same instant are among them. Every value
// of both uninstall keys must be there afterwards.

#include "InstallerProcessRunner.h"
#include "WindowsPlatformTestHooks.h"

#include <gtest/gtest.h>

using namespace installertest;
using namespace WindowsPlatform;
using namespace WindowsPlatform::TestHooks;

namespace
{
constexpr int numMachines = 4;

struct Product
{
    const char* program;
    juce::String name, uuid;
    juce::StringArray extraPaths;
};

const Product products[] = {
    { INSTALLER_APP_E2E_INSTALLER, "Partiscope", "7C4E1D2A-5B6F-4A3C-9D8E-0F1A2B3C4D5E", { "C:\\ProgramData\\Quorvane\\Partiscope\\Driver Setup.exe", "C:\\ProgramData\\Quorvane\\Quorvane Hub\\Reset Quorvane Ports.exe" } },
    { INSTALLER_APP_SECOND_INSTALLER, "Partiscope Extras", "3A9F6C21-8D4B-4E7A-B5C2-6E1F0A9D8C74", { "C:\\ProgramData\\Quorvane\\Partiscope Extras\\Driver Setup.exe", "C:\\ProgramData\\Quorvane\\Partiscope Extras\\Tools\\Reset Quorvane Ports.exe" } },
};

juce::String uninstallKey (const Product& product)
{
    return "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{" + product.uuid + "}";
}

/** Every value the product's uninstall key holds after its installation, in order. */
juce::StringArray expectedUninstallValues (const Product& product)
{
    const auto folder = "C:\\Program Files\\Quorvane\\" + product.name;
    const auto script = folder + "\\Uninstall " + product.name + ".bat";
    const juce::String link ("https://quorvane.example/");

    juce::StringArray values{ "DisplayName=" + product.name, "DisplayVersion=1.3.9", "HelpLink=" + link, "InstallLocation=" + folder };

    for (int i = 0; i < product.extraPaths.size(); ++i)
        values.add ("ExtraPath" + juce::String (i) + "=" + product.extraPaths[i]);

    values.addArray ({ "Publisher=Quorvane",
                       "EstimatedSize=0",
                       "UninstallString=cmd.exe /C \"\"" + script + "\"\"",
                       "QuietUninstallString=cmd.exe /C \"\"" + script + "\"\" --headless",
                       "URLInfoAbout=" + link,
                       "URLUpdateInfo=" + link,
                       "DisplayIcon=" + folder + "\\icon.ico" });
    return values;
}

juce::StringArray storedValues (const Product& product)
{
    juce::StringArray lines;

    for (const auto& value : getRegistryValues (RegistryHive::localMachine, uninstallKey (product)))
        lines.add (value.name + "=" + value.data.toString());

    return lines;
}

} // namespace

TEST (ConcurrentInstallations, TwoProductsInstalledAtOnceKeepEveryValueOfBothUninstallKeys)
{
    ScopedSandbox sandbox; // holds the machines' roots and removes them afterwards
    std::vector<MachineRun> runs;

    for (int m = 0; m < numMachines; ++m)
        for (const auto& product : products)
            runs.push_back ({ sandbox.getRoot().getChildFile ("machine" + juce::String (m)), product.program, {} });

    runHeadlessAtOnce (runs, headlessRunTimeoutMs);

    for (size_t i = 0; i < runs.size(); ++i)
    {
        const auto& run = runs[i];
        const auto& product = products[i % 2];
        const auto what = product.name + " on " + run.root.getFileName();
        ScopedEnvironmentVariable root ("QUORVANE_WINDOWS_ROOT", run.root.getFullPathName().toRawUTF8());

        ASSERT_TRUE (run.result.finished) << what;
        EXPECT_EQ (run.result.exitCode, 0) << what << "\n"
                                           << run.result.output;
        EXPECT_EQ (storedValues (product).joinIntoString ("\n"), expectedUninstallValues (product).joinIntoString ("\n")) << what;
    }
}
