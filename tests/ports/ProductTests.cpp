/*
 * Tests the product table, lookup of a product by name, and detection of installed products.
 * Detection looks for bundles under system and home install roots, which the fixture points at a
 * fresh temporary directory with Product::setInstallRoots; TearDown restores them with
 * resetInstallRoots. The cases show that a product's kind decides where it is looked for: kind 1
 * only as an application, kind 2 only as plug-ins, kind 3 as both, and kind 0 nowhere.
 * getInstalledProducts keeps table order, and getDefaultNumOutputs turns the installed list into a
 * starting port count, or none.
 */
#include "JucePrinters.h"
#include "Product.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using Quorvane::Product;

namespace
{
// Points the installed-product check at a fresh temporary system root and user home.
class ProductInstallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile gives an unused path, which is then made into a directory. The system and
        // home folders below it are only created when makeBundle makes a bundle under them.
        root = juce::File::createTempFile ("products");
        ASSERT_TRUE (root.createDirectory());
        Product::setInstallRoots (root.getChildFile ("system"), root.getChildFile ("home"));
    }

    void TearDown() override
    {
        Product::resetInstallRoots();
        root.deleteRecursively();
    }

    void makeBundle (const juce::String& relativePath)
    {
        // createDirectory also creates the missing parent folders, so a single relative path is
        // enough to make a bundle.
        ASSERT_TRUE (root.getChildFile (relativePath).createDirectory()) << relativePath;
    }

    /** Empties both install roots, then makes exactly the given bundles. */
    template <typename Bundles>
    void installOnly (const Bundles& bundles)
    {
        // Deleting both roots means each case sees only its own bundles.
        root.getChildFile ("system").deleteRecursively();
        root.getChildFile ("home").deleteRecursively();

        for (const auto& bundle : bundles)
            makeBundle (bundle);
    }

    static juce::StringArray installedNames()
    {
        juce::StringArray names;

        for (const auto& product : Quorvane::getInstalledProducts())
            names.add (product.name);

        return names;
    }

    juce::File root;
};
} // namespace

TEST (ProductTable, HasTheSevenRowsInOrder)
{
    struct Row
    {
        const char* name;
        int kind, portsPerBank, maxBanks, extraValue;
    };

    const Row expected[] = {
        { "QuorvaneHub", 1, 0, 1, 0 },      { "Partiscope", 1, 32, 1, 1 },     { "PartiscopePlugin", 2, 32, 1, 0 },
        { "Partiscope Lite", 1, 16, 1, 0 }, { "Partiscope Micro", 2, 4, 4, 0 }, { "Partiscope 2", 3, 32, 1, 1 },
        { "Partiscope 2 Lite", 1, 16, 1, 0 },
    };

    // The size is checked first, so the loop cannot index past `expected`.
    ASSERT_EQ (Quorvane::Products.size(), (int) std::size (expected));

    for (int i = 0; i < Quorvane::Products.size(); ++i)
    {
        SCOPED_TRACE (i);
        const auto& row = Quorvane::Products.getReference (i);
        EXPECT_EQ (row.name, juce::String (expected[i].name));
        EXPECT_EQ (row.kind, expected[i].kind);
        EXPECT_EQ (row.portsPerBank, expected[i].portsPerBank);
        EXPECT_EQ (row.maxBanks, expected[i].maxBanks);
        EXPECT_EQ (row.extraValue, expected[i].extraValue);
    }
}

TEST (ProductTable, ProductMadeWithoutValues)
{
    // A default product has an empty name, kind 1, no ports and one bank.
    const Product none;
    EXPECT_TRUE (none.name.isEmpty());
    EXPECT_EQ (none.kind, 1);
    EXPECT_EQ (none.portsPerBank, 0);
    EXPECT_EQ (none.maxBanks, 1);
    EXPECT_EQ (none.extraValue, 0);
}

TEST (ProductTable, FindProductByNameIsExactAndCaseSensitive)
{
    struct Case
    {
        const char* name;
        const char* expectedName;
        int expectedPorts;
    };

    // Matching is exact: a different case or a trailing space finds nothing. A failed lookup gives
    // the default product, with an empty name, 0 ports and 1 bank.
    const Case cases[] = {
        { "Partiscope Micro", "Partiscope Micro", 4 },
        { "Partiscope 2 Lite", "Partiscope 2 Lite", 16 },
        { "QuorvaneHub", "QuorvaneHub", 0 },
        { "partiscope", "", 0 },
        { "Partiscope ", "", 0 },
        { "", "", 0 },
        { "Unknown", "", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto product = Quorvane::findProductByName (c.name);
        EXPECT_EQ (product.name, juce::String (c.expectedName));
        EXPECT_EQ (product.portsPerBank, c.expectedPorts);
        if (juce::String (c.expectedName).isEmpty())
        {
            EXPECT_EQ (product.maxBanks, 1);
        }
    }
}

TEST_F (ProductInstallTest, NothingInstalledInAnEmptyRoot)
{
    EXPECT_TRUE (installedNames().isEmpty());
    // With nothing installed there is no default count at all, not 0.
    EXPECT_FALSE (Quorvane::getDefaultNumOutputs (Quorvane::getInstalledProducts()).has_value());
}

TEST_F (ProductInstallTest, DetectionTable)
{
    struct Case
    {
        const char* description;
        juce::StringArray bundles;
        juce::StringArray expectedInstalled;
    };

    // The bundle must have the right extension and sit in a folder allowed by the product's kind,
    // or it is not found.
    const Case cases[] = {
        { "system VST3 plug-in", { "system/Library/Audio/Plug-Ins/VST3/PartiscopePlugin.vst3" }, { "PartiscopePlugin" } },
        { "user Components plug-in",
          { "home/Library/Audio/Plug-Ins/Components/Partiscope Micro.component" },
          { "Partiscope Micro" } },
        { "application bundle of a plug-in-only product", { "system/Applications/PartiscopePlugin.app" }, {} },
        { "plug-in bundle of an application-only product",
          { "system/Library/Audio/Plug-Ins/VST3/Partiscope Lite.vst3" },
          {} },
        { "kind 3 through its application", { "system/Applications/Partiscope 2.app" }, { "Partiscope 2" } },
        { "kind 3 through system VST", { "system/Library/Audio/Plug-Ins/VST/Partiscope 2.vst" }, { "Partiscope 2" } },
        { "kind 3 through user VST3", { "home/Library/Audio/Plug-Ins/VST3/Partiscope 2.vst3" }, { "Partiscope 2" } },
        { "kind 3 through AAX",
          { "system/Library/Application Support/Avid/Audio/Plug-Ins/Partiscope 2.aaxplugin" },
          { "Partiscope 2" } },
        { "wrong extension", { "system/Library/Audio/Plug-Ins/VST3/PartiscopePlugin.vst" }, {} },
        { "table order kept",
          { "system/Applications/Partiscope 2 Lite.app", "system/Applications/QuorvaneHub.app",
            "system/Applications/Partiscope.app" },
          { "QuorvaneHub", "Partiscope", "Partiscope 2 Lite" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        installOnly (c.bundles);

        EXPECT_EQ (installedNames(), c.expectedInstalled);
    }
}

TEST_F (ProductInstallTest, AFileCountsAsABundleToo)
{
    ASSERT_TRUE (root.getChildFile ("system/Applications").createDirectory());
    // A regular file with the bundle's name counts just as a directory does.
    ASSERT_TRUE (root.getChildFile ("system/Applications/Partiscope.app").replaceWithText ("x"));
    EXPECT_EQ (installedNames(), juce::StringArray ("Partiscope"));
}

TEST_F (ProductInstallTest, KindZeroAndBadNamesAreNeverInstalled)
{
    makeBundle ("system/Applications/Partiscope.app");
    makeBundle ("system/Library/Audio/Plug-Ins/VST3/Partiscope.vst3");

    // Kind 0 is never installed, even though both bundles exist.
    EXPECT_FALSE ((Product { "Partiscope", 0, 32, 1, 0 }.isInstalled()));
    EXPECT_TRUE ((Product { "Partiscope", 1, 32, 1, 0 }.isInstalled()));
    EXPECT_TRUE ((Product { "Partiscope", 2, 32, 1, 0 }.isInstalled()));
    // An empty name, or a name that climbs out with "..", is rejected, even though the path it
    // forms would reach an existing bundle.
    EXPECT_FALSE ((Product { "", 3, 0, 1, 0 }.isInstalled()));
    EXPECT_FALSE ((Product { "../Applications/Partiscope", 1, 0, 1, 0 }.isInstalled()));
}

TEST_F (ProductInstallTest, CandidateOrderIsPluginFoldersThenAaxThenApplication)
{
    // Candidates come in this order: the three system plug-in folders, the same three under home,
    // the system AAX folder, and the system application last.
    const auto candidates = Product { "P", 3, 0, 1, 0 }.getCandidateBundles();
    const char* expected[] = {
        "system/Library/Audio/Plug-Ins/Components/P.component",
        "system/Library/Audio/Plug-Ins/VST/P.vst",
        "system/Library/Audio/Plug-Ins/VST3/P.vst3",
        "home/Library/Audio/Plug-Ins/Components/P.component",
        "home/Library/Audio/Plug-Ins/VST/P.vst",
        "home/Library/Audio/Plug-Ins/VST3/P.vst3",
        "system/Library/Application Support/Avid/Audio/Plug-Ins/P.aaxplugin",
        "system/Applications/P.app",
    };

    ASSERT_EQ (candidates.size(), (int) std::size (expected));

    for (int i = 0; i < candidates.size(); ++i)
        EXPECT_EQ (candidates[i], root.getChildFile (expected[i])) << i;
}

TEST_F (ProductInstallTest, StartDefault)
{
    struct Case
    {
        const char* description;
        juce::StringArray bundles;
        int expectedDefault;
    };

    // Two 32-port products give 32, not 64, so the counts of installed products are not added
    // together. The hub alone gives 0.
    const Case cases[] = {
        { "Lite and Micro", { "system/Applications/Partiscope Lite.app",
                              "home/Library/Audio/Plug-Ins/VST/Partiscope Micro.vst" }, 16 },
        { "two 32-port products", { "system/Applications/Partiscope.app",
                                    "system/Library/Audio/Plug-Ins/VST3/PartiscopePlugin.vst3" }, 32 },
        { "only the hub", { "system/Applications/QuorvaneHub.app" }, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        installOnly (c.bundles);

        const auto defaultCount = Quorvane::getDefaultNumOutputs (Quorvane::getInstalledProducts());
        ASSERT_TRUE (defaultCount.has_value());
        EXPECT_EQ (*defaultCount, c.expectedDefault);
    }
}

TEST (ProductInstallRoots, DefaultLooksAtTheRealPaths)
{
    // After the reset, the system root is the filesystem root and the home root is the user's home
    // directory.
    Product::resetInstallRoots();
    const auto candidates = Product { "X", 3, 0, 1, 0 }.getCandidateBundles();
    EXPECT_EQ (candidates.getFirst().getFullPathName(), "/Library/Audio/Plug-Ins/Components/X.component");
    EXPECT_EQ (candidates[3],
               juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                   .getChildFile ("Library/Audio/Plug-Ins/Components/X.component"));
    EXPECT_EQ (candidates.getLast().getFullPathName(), "/Applications/X.app");
}
