/*
 * Builds the text a failing tray test prints: whether the hub still runs, its log, the docked
 * icon, where each named tray window shows, the recorded window history, where the screen picture
 * went, and the hub's thread stacks while it runs. The picture is saved as a PNG in the working
 * directory, named after the current test suite and test.
 */
#include "TrayDiagnostics.h"

#include <gtest/gtest.h>

namespace quorvanetest
{
namespace
{
    juce::String describeShownWindow (const TrayDesktop& desktop, const juce::String& name)
    {
        const auto window = desktop.findShownWindow (name);
        return name + ": " + (window.has_value() ? window->toString() : juce::String ("not shown")) + "\n";
    }

    // Where the picture went, or why it went nowhere.
    juce::String savePicture (const juce::Image& screen)
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        const auto name = juce::String (test->test_suite_name()) + "." + test->name() + ".png";
        const auto picture = juce::File::getCurrentWorkingDirectory().getChildFile (juce::File::createLegalFileName (name));
        juce::FileOutputStream out (picture);
        // JUCE's FileOutputStream appends to an existing file, so rewinding and truncating makes a
        // picture left by an earlier run of the same test get replaced.
        const auto saved = out.openedOk() && out.setPosition (0) && out.truncate().wasOk()
                           && juce::PNGImageFormat().writeImageToStream (screen, out);
        return saved ? picture.getFullPathName() : juce::String ("not saved");
    }
} // namespace

juce::String describeTrayDesktop (TrayDesktop& desktop, HubProcess& hub, const juce::Image& screen)
{
    // Read once, so the header line and the choice to ask for thread stacks agree even if the hub
    // ends meanwhile.
    const auto running = hub.isRunning();
    const auto icon = desktop.findDockedIcon();

    return "hub " + juce::String (running ? "running" : "ended") + ", log:\n" + hub.readLog() + "\n"
           + "icon: " + (icon.has_value() ? icon->toString() : juce::String ("not docked")) + "\n"
           + describeShownWindow (desktop, "Quorvane Hub") + describeShownWindow (desktop, "Quorvane Hub Inputs")
           + "windows since the start:\n" + desktop.getRecordedWindows().joinIntoString ("\n") + "\n"
           + "screen: " + savePicture (screen) + "\n"
           + (running ? "the hub's threads:\n" + hub.describeThreads() : juce::String());
}

} // namespace quorvanetest
