// Compiled into each installer resource library beside its generated table.

#include "InstallerResourceTable.h"
#include "InstallerResources.h"

InstallerResourceTable getEmbeddedResourceTable()
{
    InstallerResourceTable table;

    // Both generated arrays are filled in the same loop, so resourceFileNames[i] stays paired with
    // resourceNames[i].
    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
    {
        table.resourceNames.add (BinaryData::namedResourceList[i]);
        table.resourceFileNames.add (BinaryData::originalFilenames[i]);
    }

    // The lambda captures nothing, so the returned table stays usable after this function returns;
    // lookups go straight to the generated BinaryData::getNamedResource.
    table.getNamedResource = [] (const char* name, int& size)
    { return BinaryData::getNamedResource (name, size); };
    return table;
}
