/*
    InstallerResourceTable: a view of an installer's resource table: the generated names, the
    source file names in the same order, and the lookup by generated name. The table compiled
    into an installer build comes from getEmbeddedResourceTable(); a table built at run time
    (the payload benchmark) fills the same fields. Read-only, so any thread may use it.
*/

#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <map>

struct InstallerResourceTable
{
    /** The generated names ("Payload_zip_zepChunk0"), in table order. */
    juce::StringArray resourceNames;

    /** The source file names ("Payload.zip.zepChunk0"); index i belongs to resourceNames[i]. */
    juce::StringArray resourceFileNames;

    /** The bytes of the resource with this generated name and their count; null and 0 for a
        name that is not in the table. */
    std::function<const char*(const char* name, int& size)> getNamedResource;

    /** Looks up a resource, tolerating an empty lookup. */
    const char* find (const char* name, int& size) const
    {
        size = 0;
        return getNamedResource != nullptr ? getNamedResource (name, size) : nullptr;
    }
};

/** The table of the resource library this program links (every library made by
    quorvane_add_installer_resources carries its own definition). */
InstallerResourceTable getEmbeddedResourceTable();

/** The generated name of a resource's source file name: "." and blanks become "_", and every
    other character that is not a letter, a digit or "_" is dropped. */
inline juce::String makeResourceName (const juce::String& fileName)
{
    return fileName.replaceCharacters (". ", "__")
        .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
}

/** A resource table held in memory and filled at run time (tests and benchmarks), named as
    the generated tables are. Must outlive the tables it hands out. */
class RuntimeResourceTable
{
public:
    void add (const juce::String& fileName, juce::MemoryBlock data)
    {
        auto name = makeResourceName (fileName);
        table.resourceNames.add (name);
        table.resourceFileNames.add (fileName);
        resources[name] = std::move (data);
    }

    InstallerResourceTable getTable() const
    {
        auto copy = table;
        copy.getNamedResource = [this] (const char* name, int& size) -> const char*
        {
            auto found = name != nullptr ? resources.find (juce::String (name)) : resources.end();
            if (found == resources.end())
                return nullptr;

            size = static_cast<int> (found->second.getSize());
            return static_cast<const char*> (found->second.getData());
        };
        return copy;
    }

private:
    InstallerResourceTable table;
    std::map<juce::String, juce::MemoryBlock> resources;
};
