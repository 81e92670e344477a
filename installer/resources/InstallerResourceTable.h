/*
    InstallerResourceTable: a view of an installer's resource table: the generated names, the
    source file names in the same order, and the lookup by generated name. The table compiled
    into an installer build comes from getEmbeddedResourceTable(); a table built at run time
    (the payload benchmark) fills the same fields. Read-only, so any thread may use it.
*/

#pragma once

#include <juce_core/juce_core.h>

#include <functional>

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
