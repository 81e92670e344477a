/*
 * Looks up a named resource in the carried table and hands it out as raw bytes, a cached picture
 * or a new drawing; all three read the table the same way and give an empty result for a missing
 * or zero-length entry.
 */
#include "installer/pages/InstallerAssets.h"

#include "InstallerResourceTable.h"

namespace InstallerAssets
{

juce::MemoryBlock getResource (const char* resourceName)
{
    int size = 0;
    const auto* data = getEmbeddedResourceTable().find (resourceName, size);

    if (data == nullptr || size <= 0)
        return {};

    // The block holds its own copy of the bytes, so a caller may keep or change it without
    // touching the table.
    return { data, (size_t) size };
}

juce::Image getImage (const char* resourceName)
{
    int size = 0;
    const auto* data = getEmbeddedResourceTable().find (resourceName, size);

    if (data == nullptr || size <= 0)
        return {};

    return juce::ImageCache::getFromMemory (data, size);
}

std::unique_ptr<juce::Drawable> getDrawable (const char* resourceName)
{
    int size = 0;
    const auto* data = getEmbeddedResourceTable().find (resourceName, size);

    if (data == nullptr || size <= 0)
        return nullptr;

    return juce::Drawable::createFromImageData (data, (size_t) size);
}

} // namespace InstallerAssets
