// Properties of the installer's manifest reader: any text gives a manifest or none, never a
// crash; a manifest written back as XML reads again as the same tree; and the edits the welcome
// page makes (removing an object, choosing an object's folder) touch only what they name.

#include "FuzzChecks.h"

#include "installer/core/ManifestProperties.h"

namespace quorvanefuzz
{
namespace
{
    // Every reader the installer uses, so that the sanitizers see each of them run.
    void readEverything (const ManifestProperties& manifest)
    {
        juce::ignoreUnused (manifest.getAppName(), manifest.getAppVersion(), manifest.getAppUuid(), manifest.getCompanyName(),
                            manifest.getWebLink(), manifest.getAppVersionInt(), manifest.getOpenGLOptionValue(),
                            manifest.getOpenGLOptionDefault(), manifest.getObjects());
    }

    juce::String checkRoundTrip (const ManifestProperties& manifest)
    {
        const auto written = manifest.state.toXmlString();
        const auto reread = ManifestProperties::fromXmlText (written);

        if (bytesOf (manifest.state) != bytesOf (reread.state))
            return "a manifest changed on its way through XML: " + written;

        return {};
    }

    juce::String checkRemoval (const juce::String& text, const juce::String& objectPath)
    {
        auto manifest = ManifestProperties::fromXmlText (text);
        const auto before = manifest.getObjects();
        manifest.removeObject (objectPath);

        juce::Array<ManifestObject> expected;

        for (const auto& object : before)
            if (object.objectPath != objectPath)
                expected.add (object);

        if (manifest.getObjects() != expected)
            return "removing \"" + objectPath + "\" did not remove exactly its objects";

        return {};
    }

    juce::String checkFolderChoice (const juce::String& text, const juce::String& objectPath)
    {
        static const juce::String chosen ("D:/Chosen by the user");

        auto manifest = ManifestProperties::fromXmlText (text);
        auto expected = manifest.getObjects();
        manifest.setInstallPath (objectPath, chosen);

        for (auto& object : expected)
        {
            if (object.objectPath == objectPath)
            {
                object.defaultInstallPath = chosen;
                break;
            }
        }

        if (manifest.getObjects() != expected)
            return "choosing a folder for \"" + objectPath + "\" changed more than its first object";

        return {};
    }
} // namespace

juce::String checkInstallerManifest (const std::uint8_t* data, std::size_t size)
{
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
    const auto manifest = ManifestProperties::fromXmlText (text);

    if (!manifest.state.isValid())
        return {};

    if (!manifest.state.hasType (ManifestProperties::ID))
        return "a manifest whose tree is a \"" + manifest.state.getType().toString() + "\"";

    readEverything (manifest);

    if (auto problem = checkRoundTrip (manifest); problem.isNotEmpty())
        return problem;

    const auto objects = manifest.getObjects();

    // The last object's path, which an earlier object may share, and a path no object has.
    for (const auto& objectPath : { objects.isEmpty() ? juce::String() : objects.getLast().objectPath, juce::String ("no such object") })
    {
        if (auto problem = checkRemoval (text, objectPath); problem.isNotEmpty())
            return problem;

        if (auto problem = checkFolderChoice (text, objectPath); problem.isNotEmpty())
            return problem;
    }

    return {};
}

} // namespace quorvanefuzz
