/*
 * Holds the product table and the lookups over it. isInstalled() probes bundle paths built from a
 * product's name and kind, under a system root and home folder that tests may redirect, and
 * getInstalledProducts() filters the table with it. The configuration helpers build labels from
 * portsPerBank and the offered instance counts. findConfigurationPorts() and
 * findConfigurationLabel() therefore read and pick the same labels that getConfigurationLabel()
 * writes.
 */
#include "Product.h"

namespace Quorvane
{

// Fields in order: name, kind, portsPerBank, maxBanks, extraValue. Only "Partiscope Micro" has
// maxBanks of two or more, so it alone is offered a second configuration.
const juce::Array<Product> Products {
    Product { "QuorvaneHub", Product::applicationKind, 0, 1, 0 },
    Product { "Partiscope", Product::applicationKind, 32, 1, 1 },
    Product { "PartiscopePlugin", Product::pluginKind, 32, 1, 0 },
    Product { "Partiscope Lite", Product::applicationKind, 16, 1, 0 },
    Product { "Partiscope Micro", Product::pluginKind, 4, 4, 0 },
    Product { "Partiscope 2", Product::applicationKind | Product::pluginKind, 32, 1, 1 },
    Product { "Partiscope 2 Lite", Product::applicationKind, 16, 1, 0 },
};

namespace
{
struct InstallRoots
{
    juce::File systemRoot;
    juce::File userHome;
};

// Empty files mean "the real ones"; only tests set them, before they look anything up.
InstallRoots& installRootOverride()
{
    // A function-local static is built on first use, so it exists before any lookup whatever the
    // order of global initialisation.
    static InstallRoots roots;
    return roots;
}

juce::File getSystemRoot()
{
    const auto& roots = installRootOverride();
    // An empty override compares equal to a default File, which selects the real location.
    return roots.systemRoot == juce::File() ? juce::File ("/") : roots.systemRoot;
}

juce::File getUserHome()
{
    const auto& roots = installRootOverride();
    return roots.userHome == juce::File() ? juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                                          : roots.userHome;
}

struct PluginFormat
{
    const char* folder;
    const char* extension;
};

constexpr PluginFormat pluginFormats[] = {
    { "Components", ".component" },
    { "VST", ".vst" },
    { "VST3", ".vst3" },
};
} // namespace

void Product::setInstallRoots (const juce::File& systemRoot, const juce::File& userHome)
{
    installRootOverride() = { systemRoot, userHome };
}

void Product::resetInstallRoots()
{
    installRootOverride() = {};
}

juce::Array<juce::File> Product::getCandidateBundles() const
{
    juce::Array<juce::File> candidates;

    // A name that is empty or tries to leave its folder names no bundle.
    if (name.isEmpty() || name.containsChar ('/') || name == "." || name == "..")
        return candidates;

    if ((kind & pluginKind) != 0)
    {
        const juce::File pluginFolders[] = { getSystemRoot().getChildFile ("Library/Audio/Plug-Ins"),
                                             getUserHome().getChildFile ("Library/Audio/Plug-Ins") };

        // For each of the two folders, system first, this adds the component, VST and VST3 paths.
        // Example: the first candidate for "Partiscope Micro" is
        // "/Library/Audio/Plug-Ins/Components/Partiscope Micro.component".
        for (const auto& folder : pluginFolders)
            for (const auto& format : pluginFormats)
                candidates.add (folder.getChildFile (format.folder).getChildFile (name + format.extension));

        candidates.add (getSystemRoot()
                            .getChildFile ("Library/Application Support/Avid/Audio/Plug-Ins")
                            .getChildFile (name + ".aaxplugin"));
    }

    // A product of both kinds gets the seven plug-in paths followed by this application path,
    // eight in all.
    if ((kind & applicationKind) != 0)
        candidates.add (getSystemRoot().getChildFile ("Applications").getChildFile (name + ".app"));

    return candidates;
}

bool Product::isInstalled() const
{
    // Stops at the first candidate that exists, whether it is a file or a folder.
    for (const auto& bundle : getCandidateBundles())
        if (bundle.exists())
            return true;

    return false;
}

juce::Array<Product> getInstalledProducts()
{
    juce::Array<Product> installed;

    for (const auto& product : Products)
        if (product.isInstalled())
            installed.add (product);

    return installed;
}

Product findProductByName (const juce::String& name)
{
    // The walk runs from the last row, so of two rows with the same name the later one is
    // returned.
    for (int i = Products.size(); --i >= 0;)
        if (Products.getReference (i).name == name)
            return Products[i];

    return {};
}

std::optional<int> getDefaultNumOutputs (const juce::Array<Product>& installedProducts)
{
    if (installedProducts.isEmpty())
        return std::nullopt;

    // Example: with "Partiscope Lite" (16) and "Partiscope Micro" (4) installed, the result is 16.
    auto best = installedProducts.getFirst().portsPerBank;

    for (const auto& product : installedProducts)
        best = juce::jmax (best, product.portsPerBank);

    return best;
}

juce::Array<int> getOfferedInstanceCounts (const Product& product)
{
    if (product.maxBanks >= 2)
        return { 1, product.maxBanks };

    return { 1 };
}

juce::String getConfigurationLabel (const Product& product, int instances)
{
    // Example: "Partiscope Micro" with 4 instances gives "Partiscope Micro (4x4 Ports)".
    return product.name + " (" + juce::String (instances) + "x" + juce::String (product.portsPerBank) + " Ports)";
}

std::optional<int> findConfigurationPorts (const juce::String& label)
{
    for (const auto& product : Products)
        for (const auto instances : getOfferedInstanceCounts (product))
            if (getConfigurationLabel (product, instances) == label)
                return instances * product.portsPerBank;

    return std::nullopt;
}

juce::String findConfigurationLabel (const juce::Array<Product>& products, int numPorts)
{
    for (const auto& product : products)
        for (const auto instances : getOfferedInstanceCounts (product))
            if (instances * product.portsPerBank == numPorts)
                return getConfigurationLabel (product, instances);

    return {};
}

} // namespace Quorvane
