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

    bool canOpen (const juce::var& entry)
    {
        // A record without a canOpen property counts as openable.
        return !entry.hasProperty ("canOpen") || static_cast<bool> (entry["canOpen"]);
    }

    juce::uint32 getId (const juce::var& entry)
    {
        // Read through int64, the type setProcesses stores, then narrowed: 4294967295 becomes
        // 0xFFFFFFFF.
        return static_cast<juce::uint32> (static_cast<juce::int64> (entry["id"]));
    }
} // namespace

bool enumerateProcesses (juce::Array<ProcessInfo>& processes)
{
    // Cleared first, so a failed read leaves an empty list.
    processes.clear();
    juce::var table;

    {
        std::lock_guard<std::recursive_mutex> guard (Internal::getTableLock());
        const auto read = Internal::readTable (getProcessesFile(), juce::Array<juce::var>(), table);
        // An empty message on success clears any earlier error text.
        Internal::setLastError (read.getErrorMessage());

        if (read.failed())
            return false;
    }

    // Only the first 1024 records are looked at. Records skipped for id 0 or canOpen false still
    // use up that limit.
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
    return Internal::changeTable (getProcessesFile(), juce::Array<juce::var>(), [id] (juce::var& table)
                                  {
                                      // Not null, since a table read for change must be an array
                                      // like its empty form.
                                      auto* entries = table.getArray();

                                      for (int i = 0; i < entries->size(); ++i)
                                      {
                                          auto& entry = entries->getReference (i);
                                          // Acts only on the first openable record with this id.
                                          // Any later duplicates stay.
                                          if (getId (entry) != id || !canOpen (entry))
                                              continue;

                                          // A failed result makes changeTable skip the write, so
                                          // the table stays as it was.
                                          if (static_cast<bool> (entry["survivesTermination"]))
                                              return juce::Result::fail ("The process " + juce::String (id) + " refuses to end");

                                          entries->remove (i);
                                          return juce::Result::ok();
                                      }

                                      return juce::Result::fail ("There is no process " + juce::String (id) + " that can be opened"); })
        .wasOk();
}

} // namespace WindowsPlatform
