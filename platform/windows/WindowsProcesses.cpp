// Process enumeration and termination over the sandbox's table "processes.json".

#include "WindowsPlatform.h"
#include "internal/SandboxTables.h"

namespace WindowsPlatform
{

namespace
{
    /** EnumProcesses fills a buffer of at most this many identifiers. */
    constexpr int maximumProcesses = 1024;

    juce::File getProcessesFile()
    {
        return Internal::getSandboxFile ("processes.json");
    }

    /** The table, or an undefined var when it cannot be read. */
    juce::var readProcessTable()
    {
        auto table = Internal::readTable (getProcessesFile(), juce::Array<juce::var>());
        return table.isArray() ? table : juce::var();
    }

    bool canOpen (const juce::var& entry)
    {
        return !entry.hasProperty ("canOpen") || static_cast<bool> (entry["canOpen"]);
    }

    juce::uint32 getId (const juce::var& entry)
    {
        return static_cast<juce::uint32> (static_cast<juce::int64> (entry["id"]));
    }
} // namespace

bool enumerateProcesses (juce::Array<ProcessInfo>& processes)
{
    std::lock_guard<std::recursive_mutex> guard (Internal::getTableLock());
    processes.clear();

    auto table = readProcessTable();
    if (!table.isArray())
        return false;

    for (int i = 0; i < juce::jmin (table.size(), maximumProcesses); ++i)
    {
        auto& entry = table[i];
        if (getId (entry) != 0 && canOpen (entry))
            processes.add ({ getId (entry), entry["name"].toString() });
    }

    return true;
}

bool terminateProcess (juce::uint32 id)
{
    std::lock_guard<std::recursive_mutex> guard (Internal::getTableLock());

    auto table = readProcessTable();
    auto* entries = table.getArray();
    if (entries == nullptr)
        return false;

    for (int i = 0; i < entries->size(); ++i)
    {
        auto& entry = entries->getReference (i);
        if (getId (entry) != id || !canOpen (entry))
            continue;

        if (static_cast<bool> (entry["survivesTermination"]))
            return false;

        entries->remove (i);
        return Internal::writeTable (getProcessesFile(), table).wasOk();
    }

    return false;
}

} // namespace WindowsPlatform
