// Properties of the installer's state file as the elevated copy reads it. The file sits in the
// user's own folder, so anyone could have written it: loading it is safe, and of its edited
// manifest the installation takes only what the welcome page may change (leaving out optional
// objects, an own folder for an object that allows one). Everything else, above all what runs
// after installing and which objects are required, comes from the manifest the installer
// carries.

#include "FuzzChecks.h"

#include "ValueTreeFile.h"
#include "installer/app/ManifestChoices.h"
#include "installer/core/AppProperties.h"
#include "installer/core/ManifestProperties.h"

namespace quorvanefuzz
{
namespace
{
    using P = ManifestProperties;

    const juce::ValueTree& carriedManifest()
    {
        static const juce::ValueTree carried = P (P::ManifestSource::embedded).state;
        return carried;
    }

    /** The persisted tree after the application base has loaded a file with these contents. */
    juce::ValueTree loadStateFile (const juce::MemoryBlock& contents, ValueTreeFile::Form form)
    {
        juce::ValueTree persisted (AppProperties::ID);
        ValueTreeFile::loadContentsInto (persisted, contents, form);
        return persisted;
    }

    bool isEquivalentApartFrom (const juce::ValueTree& a, const juce::ValueTree& b, const juce::Identifier& key)
    {
        auto copyOfA = a.createCopy();
        auto copyOfB = b.createCopy();
        copyOfA.removeProperty (key, nullptr);
        copyOfB.removeProperty (key, nullptr);
        return copyOfA.isEquivalentTo (copyOfB);
    }

    // What an installed object may differ in from the carried one: its folder, where the
    // carried manifest allows the user to choose one.
    bool isAllowedVersionOf (const juce::ValueTree& installed, const juce::ValueTree& carried)
    {
        if (installed.isEquivalentTo (carried))
            return true;

        return P::readFlag (carried[P::AllowUserPathId]) && isEquivalentApartFrom (installed, carried, P::DefaultInstallPathId);
    }

    juce::String describe (const juce::ValueTree& object)
    {
        return "\"" + object[P::ObjectNameId].toString() + "\"";
    }

    // The installed objects are the carried ones in their order, each as carried or with a
    // folder of the user's, and only optional ones may be missing.
    juce::String checkObjects (const juce::ValueTree& installed, const juce::ValueTree& carried)
    {
        int next = 0;

        for (const auto& object : installed)
        {
            while (next < carried.getNumChildren() && !isAllowedVersionOf (object, carried.getChild (next)))
            {
                if (!P::readFlag (carried.getChild (next)[P::InstallationOptionalId]))
                    return "the required object " + describe (carried.getChild (next)) + " was left out or changed";

                ++next;
            }

            if (next == carried.getNumChildren())
                return "an object the carried manifest does not have, or with changes it does not allow: " + object.toXmlString();

            ++next;
        }

        for (; next < carried.getNumChildren(); ++next)
            if (!P::readFlag (carried.getChild (next)[P::InstallationOptionalId]))
                return "the required object " + describe (carried.getChild (next)) + " was left out";

        return {};
    }

    juce::ValueTree withoutObjects (const juce::ValueTree& manifest)
    {
        auto copy = manifest.createCopy();
        copy.removeChild (copy.getChildWithName (P::ObjectsId), nullptr);
        return copy;
    }

    juce::String checkInstalledManifest (const juce::ValueTree& installed, const juce::ValueTree& carried)
    {
        if (!withoutObjects (installed).isEquivalentTo (withoutObjects (carried)))
            return "the state file changed the manifest outside its objects";

        return checkObjects (installed.getChildWithName (P::ObjectsId), carried.getChildWithName (P::ObjectsId));
    }

    juce::String checkForm (const juce::MemoryBlock& contents, ValueTreeFile::Form form, const char* formName)
    {
        const auto persisted = loadStateFile (contents, form);

        AppProperties appProperties;
        appProperties.init (persisted, false);
        juce::ignoreUnused (appProperties.getNextPageToShow());

        const auto edited = appProperties.getManifest().createCopy();
        const auto installed = Zepsonic::ManifestChoices::applyUserChoices (carriedManifest(), edited);

        if (auto problem = checkInstalledManifest (installed, carriedManifest()); problem.isNotEmpty())
            return juce::String (formName) + ": " + problem;

        return {};
    }
} // namespace

juce::String checkInstallerStateFile (const std::uint8_t* data, std::size_t size)
{
    if (!carriedManifest().isValid())
        return "the fuzzed installer carries no manifest";

    const juce::MemoryBlock contents (data, size);

    if (auto problem = checkForm (contents, ValueTreeFile::Form::xml, "XML"); problem.isNotEmpty())
        return problem;

    return checkForm (contents, ValueTreeFile::Form::binary, "binary");
}

} // namespace quorvanefuzz
