// Several processes changing one hive at once, as two installers do: this test program starts
// copies of itself, each of which writes values of its own key into the same sandbox's HKLM.
// Every value of every writer must be there afterwards.

#include "WindowsPlatform.h"
#include "WindowsPlatformTestHooks.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace WindowsPlatform;

namespace
{
constexpr const char* writerVariable = "QUORVANE_TEST_HIVE_WRITER";
constexpr int valuesPerWriter = 60;
constexpr int numWriters = 3;

juce::String writerKey (const juce::String& writer)
{
    return "SOFTWARE\\Writers\\" + writer;
}

juce::String valueName (int index)
{
    return "Value" + juce::String (index);
}
} // namespace

// Runs only inside a copy started by the test below, which names the writer in the environment.
TEST (WindowsRegistryWriterProcess, WritesItsValues)
{
    const auto* writer = std::getenv (writerVariable);

    if (writer == nullptr)
        GTEST_SKIP() << "started by WindowsRegistryAcrossProcesses only";

    for (int i = 0; i < valuesPerWriter; ++i)
    {
        ASSERT_TRUE (createRegistryKey (RegistryHive::localMachine, writerKey (writer)));
        ASSERT_TRUE (setRegistryString (RegistryHive::localMachine, writerKey (writer), valueName (i), juce::String (i)));
    }
}

TEST (WindowsRegistryAcrossProcesses, WritersAtOnceLoseNoValue)
{
    TestHooks::ScopedSandbox sandbox;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();

    juce::OwnedArray<juce::ChildProcess> writers;

    for (int w = 0; w < numWriters; ++w)
    {
        // The copy inherits the sandbox root from this process's environment.
        const juce::StringArray commandLine{ "/usr/bin/env", juce::String (writerVariable) + "=writer" + juce::String (w), self,
                                             "--gtest_filter=WindowsRegistryWriterProcess.WritesItsValues" };
        auto* process = writers.add (new juce::ChildProcess());
        ASSERT_TRUE (process->start (commandLine, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    }

    for (auto* process : writers)
    {
        const auto output = process->readAllProcessOutput();
        EXPECT_EQ (process->getExitCode(), 0u) << output;
    }

    for (int w = 0; w < numWriters; ++w)
    {
        const auto key = writerKey ("writer" + juce::String (w));
        const auto values = TestHooks::getRegistryValues (RegistryHive::localMachine, key);
        EXPECT_EQ (values.size(), valuesPerWriter) << key;

        for (int i = 0; i < valuesPerWriter; ++i)
            if (values[i].name != valueName (i) || values[i].data != juce::var (juce::String (i)))
                ADD_FAILURE() << key << " has " << values[i].name << "=" << values[i].data.toString() << " where " << valueName (i) << " belongs";
    }
}
