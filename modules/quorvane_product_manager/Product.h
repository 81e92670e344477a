#pragma once

// The maker's applications and plug-ins that work with the hub, with the number of hub ports
// each of them uses, and the check for which of them are installed on this machine.
// The table is filled before main() and only read afterwards; the functions hold no state
// and may run on any thread (the hub calls them on the message thread).

#include <juce_core/juce_core.h>
#include <optional>

namespace Quorvane
{

struct Product
{
    /** Bits of kind. */
    enum KindBits
    {
        applicationKind = 1,
        pluginKind = 2
    };

    juce::String name;       // also the bundle file name, without extension
    int kind = applicationKind;
    int portsPerBank = 0;    // hub ports one bank of the product uses
    int maxBanks = 1;        // largest number of banks the product can use
    int extraValue = 0;      // 1 for the two full applications; nothing reads it

    /** Whether a bundle of the product exists on this machine; looks at the disk on every call. */
    bool isInstalled() const;

    /** The places isInstalled() looks at, in the order it checks them. */
    juce::Array<juce::File> getCandidateBundles() const;

    /** Where isInstalled() looks: the real system root "/" and the user's home by default.
        Tests point both at a temporary folder; resetInstallRoots() restores the real ones. */
    static void setInstallRoots (const juce::File& systemRoot, const juce::File& userHome);
    static void resetInstallRoots();
};

/** The product table, seven rows in a fixed order that searches and the start default rely on. */
extern const juce::Array<Product> Products;

/** Copies of the rows whose isInstalled() is true, in table order. */
juce::Array<Product> getInstalledProducts();

/** The row whose name equals the argument exactly, searched from the last row to the first,
    or a Product made without values (one bank of 0 ports) when none does. */
Product findProductByName (const juce::String& name);

/** The start default of the port count among the given products: the largest portsPerBank,
    the first such row winning; no value when the list is empty. */
std::optional<int> getDefaultNumOutputs (const juce::Array<Product>& installedProducts);

/** The numbers of instances the tray offers for a product, as port configurations: one, and
    the product's largest number when that is two or more. */
juce::Array<int> getOfferedInstanceCounts (const Product& product);

/** The label of a port configuration: "<product> (<instances>x<ports per bank> Ports)". */
juce::String getConfigurationLabel (const Product& product, int instances);

/** The number of ports of the configuration of any row of the table whose label this is; no
    value for a label that names none (a hand-edited or damaged setting). */
std::optional<int> findConfigurationPorts (const juce::String& label);

/** The label of the first configuration of the given products, in their order, that uses
    numPorts ports, as the tray picks it at a first start; empty when none does. */
juce::String findConfigurationLabel (const juce::Array<Product>& products, int numPorts);

} // namespace Quorvane
