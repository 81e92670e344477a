/*
 * Merges a user-edited manifest onto the carried one. The carried tree is copied, and each of its
 * objects is matched by object path against the edited objects. Each object is then kept, dropped
 * when it is optional and unlisted, or given the edited default install path.
 */
#include "installer/app/ManifestChoices.h"

#include "installer/core/ManifestProperties.h"

namespace Zepsonic::ManifestChoices
{

namespace
{
    bool readFlag (const juce::ValueTree& object, const juce::Identifier& key)
    {
        return ManifestProperties::readFlag (object.getProperty (key));
    }

    juce::ValueTree findObject (const juce::ValueTree& objects, const juce::var& objectPath)
    {
        // Compares paths as strings and returns the first match; an invalid objects tree has no
        // children, so the result is then invalid.
        for (const auto& object : objects)
            if (object[ManifestProperties::ObjectPathId].toString() == objectPath.toString())
                return object;

        return {};
    }
} // namespace

juce::ValueTree applyUserChoices (const juce::ValueTree& carried, const juce::ValueTree& edited)
{
    if (!carried.isValid())
        return {};

    auto result = carried.createCopy();

    if (!edited.isValid())
        return result;

    auto objects = result.getChildWithName (ManifestProperties::ObjectsId);
    const auto editedObjects = edited.getChildWithName (ManifestProperties::ObjectsId);

    // Walks backwards so that removing a child does not shift the indices still to visit.
    for (int i = objects.getNumChildren(); --i >= 0;)
    {
        auto object = objects.getChild (i);
        const auto editedObject = findObject (editedObjects, object[ManifestProperties::ObjectPathId]);

        if (!editedObject.isValid())
        {
            if (readFlag (object, ManifestProperties::InstallationOptionalId))
                objects.removeChild (i, nullptr);

            continue;
        }

        // Only the default install path is taken, and only when the edited object has it; for
        // example, if edited lists B alone, optional A is dropped and required C is kept.
        if (readFlag (object, ManifestProperties::AllowUserPathId) && editedObject.hasProperty (ManifestProperties::DefaultInstallPathId))
            object.setProperty (ManifestProperties::DefaultInstallPathId, editedObject[ManifestProperties::DefaultInstallPathId], nullptr);
    }

    return result;
}

} // namespace Zepsonic::ManifestChoices
