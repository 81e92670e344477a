// Several processes changing one hive at once, as two installers do: writer processes each
// write values of their own key into the same sandbox's HKLM.
// Every value of every writer must be there afterwards. A writer tries a change again when the
// lock stayed held for the whole lock wait: that refusal is the lock's answer to a long hold
// (each turn of the others is a table written and synced), not a lost value.

#include "WindowsPlatform.h"
#include "WindowsPlatformTestHooks.h"

#include <gtest/gtest.h>

using namespace WindowsPlatform;

namespace
{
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

TEST (WindowsRegistryAcrossProcesses, WritersAtOnceLoseNoValue)
{
    TestHooks::ScopedSandbox sandbox;

    juce::OwnedArray<juce::ChildProcess> writers;

    for (int w = 0; w < numWriters; ++w)
    {
        // The writer inherits the sandbox root from this process's environment.
        const juce::StringArray commandLine{ REGISTRY_HIVE_WRITER, writerKey ("writer" + juce::String (w)), juce::String (valuesPerWriter) };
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
