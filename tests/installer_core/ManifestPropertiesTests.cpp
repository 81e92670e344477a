/*
 * Tests ManifestProperties, which turns the installer's XML manifest into a juce::ValueTree and
 * reads and edits it. The tests cover version-text packing, the text-to-flag rule, the embedded
 * manifest and its objects, and the refusal of documents that hold no usable manifest. They also
 * cover object removal and install-path edits with their change messages, reads on another thread,
 * the depth-first child search and the manifest file shipped with the build. A manifest comes from
 * the embedded text, from XML text through fromXmlText, or from attaching to an existing tree with
 * init; on an empty wrapper the getters return empty or zero values.
 */
#include "installer/core/ManifestProperties.h"

#include "JuceAssertionWatch.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using Source = ManifestProperties::ManifestSource;

// Prepends the UTF-8 XML declaration so that short snippets parse as whole documents.
ManifestProperties parse (const juce::String& xml)
{
    return ManifestProperties::fromXmlText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + xml);
}

/** Counts property changes of one tree, as another part of the installer would see them. */
struct ChangeCounter : juce::ValueTree::Listener
{
    // Keeps its own handle to the shared tree, so edits made through the wrapper's state are
    // counted; the destructor unregisters because the tree data can outlive the counter.
    explicit ChangeCounter (juce::ValueTree t)
        : tree (std::move (t)) { tree.addListener (this); }
    ~ChangeCounter() override { tree.removeListener (this); }

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { ++changes; }

    juce::ValueTree tree;
    int changes = 0;
};

// Two objects share the exact path A.exe and a third differs only in letter case, so exact
// matches, first matches and letter case can be told apart.
const char* const twoSamePaths =
    "<Manifest><Objects>"
    "<Object objectName=\"first\" objectPath=\"A.exe\" defaultInstallPath=\"C:/One\"/>"
    "<Object objectName=\"other\" objectPath=\"a.exe\" defaultInstallPath=\"C:/Other\"/>"
    "<Object objectName=\"second\" objectPath=\"A.exe\" defaultInstallPath=\"C:/Two\"/>"
    "</Objects></Manifest>";
} // namespace

TEST (VersionStringToInt, FollowsTheNumberingRuleAndWrapsInsteadOfOverflowing)
{
    struct Case
    {
        const char* text;
        int expected;
    };

    const Case cases[] = {
        { "1.1.2", 65794 },
        { "1.2.3.4", 16909060 },
        { "2", 131072 },
        { "1..1. 2", 65794 },
        { "1.1.2beta", 65794 },
        { "1,1,2", 65794 },
        { "", 0 },
        { "abc", 0 },
        { "1.2.3.4.5", 16909060 },
        { "-1", -65536 },
        { "65536.0.0", 0 },
        { "255.255.255.255", -1 },
        { "4294967297.0.0", 65536 },
        { "99999999999999999999.1.1", versionStringToInt ("99999999999999999999") + 257 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (versionStringToInt (c.text), c.expected) << "version \"" << c.text << "\"";
}

TEST (ManifestFlags, ReadTheTextToBooleanRule)
{
    struct Case
    {
        const char* text;
        bool expected;
    };

    // A flag is true for "true" or "yes" in any letter case with surrounding spaces, and for text
    // whose leading number, with sign and spaces allowed, is nonzero. Anything else is false,
    // including a bare "y" or words following "true".
    const Case cases[] = {
        { "1", true },
        { "true", true },
        { "TRUE", true },
        { " yes ", true },
        { "Yes", true },
        { "2", true },
        { "-3", true },
        { "  7abc", true },
        { "+1", true },
        { "", false },
        { "0", false },
        { "false", false },
        { "no", false },
        { "  ", false },
        { "y", false },
        { "true story", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ManifestProperties::readFlag (juce::var (c.text)), c.expected) << "flag \"" << c.text << "\"";
}

TEST (ManifestProperties, EmbeddedManifestIsParsedAndPrintedEachTime)
{
    // Two rounds show that the manifest text is printed on every construction, not only on the
    // first.
    for (int round = 0; round < 2; ++round)
    {
        testing::internal::CaptureStdout();
        const ManifestProperties manifest (Source::embedded);
        const auto printed = juce::String (testing::internal::GetCapturedStdout());

        EXPECT_TRUE (printed.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        EXPECT_TRUE (printed.endsWith ("</Manifest>\n\n"));

        ASSERT_TRUE (manifest.state.isValid());
        EXPECT_EQ (manifest.getAppName(), "Test Hub");
        EXPECT_EQ (manifest.getAppVersion(), "2.3.4");
        // (2<<16) + 3·256 + 4 = 131844, the packed form of 2.3.4.
        EXPECT_EQ (manifest.getAppVersionInt(), (2 << 16) + 3 * 256 + 4);
        EXPECT_EQ (manifest.getAppUuid(), "0a1b2c3d-0000-4000-8000-00000000abcd");
        EXPECT_EQ (manifest.getCompanyName(), "Test Company");
        EXPECT_EQ (manifest.getWebLink(), "https://example.invalid/hub");
    }
}

TEST (ManifestProperties, ObjectsAreEveryChildOfObjectsWithTheirFlags)
{
    const ManifestProperties manifest (Source::embedded);
    const auto objects = manifest.getObjects();

    ASSERT_EQ (objects.size(), 2) << "the literal text between the elements adds nothing";

    ManifestObject main;
    main.objectName = "Main (Required)";
    main.objectPath = "Test Hub.exe";
    main.isMainApplication = true;
    main.visible = true;
    main.allowUserPath = true;
    main.defaultSelection = true;
    main.defaultInstallPath = "C:/Program Files/Test/Test Hub";
    main.createUninstallBatScript = true;

    ManifestObject tool;
    tool.objectName = "Tool";
    tool.objectPath = "tools/Tool.exe";
    tool.visible = true;
    tool.defaultSelection = true;
    // The directory token stays as literal text; reading the manifest expands nothing.
    tool.defaultInstallPath = "C:/__commonAppDataDir__/Test";
    tool.runPostInstall = true;

    EXPECT_EQ (objects[0], main);
    EXPECT_EQ (objects[1], tool) << "an element of any name inside Objects is an object";
    EXPECT_EQ (objects[2], ManifestObject{}) << "reading past the end gives an empty record";
}

TEST (ManifestProperties, FirstOpenGLOptionInDepthFirstOrderWins)
{
    const ManifestProperties manifest (Source::embedded);
    // In the embedded manifest, the first option in depth-first order gives value true and default
    // false; a manifest with no option reads both as false.
    EXPECT_TRUE (manifest.getOpenGLOptionValue());
    EXPECT_FALSE (manifest.getOpenGLOptionDefault());

    const auto withoutOption = parse ("<Manifest><PreRun/></Manifest>");
    EXPECT_FALSE (withoutOption.getOpenGLOptionValue());
    EXPECT_FALSE (withoutOption.getOpenGLOptionDefault());
}

TEST (ManifestProperties, DocumentsThatHoldNoManifestLeaveTheWrapperEmpty)
{
    // Bytes that are not UTF-8 are refused before JUCE's strings see them.
    const quorvanetest::JuceAssertionWatch assertionWatch;

    struct Case
    {
        const char* name;
        const char* text;
        bool hasTree;
        int numObjects;
    };

    // A Manifest root, or a Manifest exactly one level below another root, is accepted; a deeper
    // Manifest or another root is not. Any malformed UTF-8 sequence refuses the whole document,
    // while valid multi-byte text passes. A comment before the root is fine, but the case with a
    // comment and text inside the root yields no tree.
    const Case cases[] = {
        { "not XML", "this is not a manifest", false, 0 },
        { "empty", "", false, 0 },
        { "another root", "<Other AppName=\"x\"><Objects><Object/></Objects></Other>", false, 0 },
        { "manifest one level down", "<Wrapper><Manifest AppName=\"Inner\"><Objects><Object/></Objects></Manifest></Wrapper>", true, 1 },
        { "manifest two levels down", "<Wrapper><Deeper><Manifest AppName=\"Inner\"/></Deeper></Wrapper>", false, 0 },
        { "no Objects", "<Manifest AppName=\"Bare\"/>", true, 0 },
        { "empty Objects", "<Manifest AppName=\"Bare\"><Objects/></Manifest>", true, 0 },
        { "not UTF-8", "<Manifest AppName=\"A\xc3(\"><Objects><Object/></Objects></Manifest>", false, 0 },
        { "not UTF-8: Latin-1", "<Manifest AppName=\"Caf\xe9\"><Objects><Object/></Objects></Manifest>", false, 0 },
        { "not UTF-8: overlong slash", "<Manifest AppName=\"A\xc0\xaf\"><Objects><Object/></Objects></Manifest>", false, 0 },
        { "not UTF-8: cut off at the end", "<Manifest AppName=\"A\"><Objects><Object/></Objects></Manifest>\xe2\x82", false, 0 },
        { "UTF-8 beyond ASCII", "<Manifest AppName=\"Caf\xc3\xa9\"><Objects><Object/></Objects></Manifest>", true, 1 },
        { "comment inside an element", "<Manifest AppName=\"A\"><!-- c -->text<Objects><Object/></Objects></Manifest>", false, 0 },
        { "comment before the root", "<!-- by hand -->\n<Manifest AppName=\"A\"><Objects><Object/></Objects></Manifest>", true, 1 },
    };

    for (const auto& c : cases)
    {
        // textFromBytes gets its byte count from strlen, so it sees each case up to the
        // terminating zero, and its result goes to fromXmlText as a file's bytes would.
        const auto manifest = ManifestProperties::fromXmlText (ManifestProperties::textFromBytes (c.text, std::strlen (c.text)));
        EXPECT_EQ (manifest.state.isValid(), c.hasTree) << c.name;
        EXPECT_EQ (manifest.getObjects().size(), c.numObjects) << c.name;

        // Without a tree, every getter falls back to empty text, zero or false.
        if (!c.hasTree)
        {
            EXPECT_EQ (manifest.getAppName(), "") << c.name;
            EXPECT_EQ (manifest.getAppVersionInt(), 0) << c.name;
            EXPECT_FALSE (manifest.getOpenGLOptionValue()) << c.name;
        }
    }
}

TEST (ManifestProperties, MissingAttributesReadEmptyAndWriteNothing)
{
    auto manifest = parse ("<Manifest><Objects><Object/></Objects></Manifest>");

    EXPECT_EQ (manifest.getAppName(), "");
    EXPECT_EQ (manifest.getWebLink(), "");
    EXPECT_EQ (manifest.getObjects()[0], ManifestObject{});
    // Reading leaves the tree untouched: neither the root nor the Object under Objects gains any
    // property.
    EXPECT_EQ (manifest.state.getNumProperties(), 0);
    EXPECT_EQ (manifest.state.getChild (0).getChild (0).getNumProperties(), 0);
}

TEST (ManifestProperties, RemoveObjectRemovesEveryExactMatch)
{
    auto manifest = parse (twoSamePaths);

    // Matching is exact and case-sensitive: "a.EXE" removes nothing, and then "A.exe" removes both
    // of its objects but not "a.exe".
    manifest.removeObject ("a.EXE");
    EXPECT_EQ (manifest.getObjects().size(), 3) << "the comparison keeps letter case";

    manifest.removeObject ("A.exe");
    const auto objects = manifest.getObjects();
    ASSERT_EQ (objects.size(), 1);
    EXPECT_EQ (objects[0].objectName, "other");
}

TEST (ManifestProperties, SetInstallPathChangesOnlyTheFirstMatchAndReportsOnlyChanges)
{
    auto manifest = parse (twoSamePaths);
    ChangeCounter counter (manifest.state);

    // The first call changes the first A.exe object and sends one change. The second call writes
    // the same value and sends none, and the unknown path changes nothing. The later A.exe object
    // keeps C:/Two.
    manifest.setInstallPath ("A.exe", "D:/Chosen");
    manifest.setInstallPath ("A.exe", "D:/Chosen");
    manifest.setInstallPath ("missing.exe", "D:/Elsewhere");

    const auto objects = manifest.getObjects();
    EXPECT_EQ (objects[0].defaultInstallPath, "D:/Chosen");
    EXPECT_EQ (objects[1].defaultInstallPath, "C:/Other");
    EXPECT_EQ (objects[2].defaultInstallPath, "C:/Two");
    EXPECT_EQ (counter.changes, 1) << "an unchanged path sends no change message";
}

TEST (ManifestProperties, WrapperAttachedToAnEditedCopySeesTheEdits)
{
    const ManifestProperties embedded (Source::embedded);
    auto persisted = juce::ValueTree ("AppProperties");
    // createCopy gives the persisted tree its own copy of the manifest, so edits made through the
    // attached wrapper leave the embedded one as it was.
    persisted.appendChild (embedded.state.createCopy(), nullptr);

    ManifestProperties edited (Source::none);
    EXPECT_FALSE (edited.state.isValid());
    // Attaching with false finds the Manifest child inside the AppProperties tree, and the edits
    // below act on that copy.
    edited.init (persisted, false);

    edited.removeObject ("tools/Tool.exe");
    edited.setInstallPath ("Test Hub.exe", "D:/Apps/Hub");

    ASSERT_EQ (edited.getObjects().size(), 1);
    EXPECT_EQ (edited.getObjects()[0].defaultInstallPath, "D:/Apps/Hub");
    EXPECT_EQ (embedded.getObjects().size(), 2) << "the embedded manifest is not touched";
}

TEST (ManifestProperties, ObjectsCanBeReadOnAnotherThreadWhileThePagesEdit)
{
    auto manifest = parse (twoSamePaths);
    std::atomic<bool> done{ false };
    std::atomic<int> badReads{ 0 };

    // The reader thread counts each call to getObjects that sees anything but three objects while
    // the main thread keeps editing; done ends the editing loop once the 2000 reads are over.
    juce::Thread::launch ([&]
                          {
                              for (int i = 0; i < 2000; ++i)
                                  if (manifest.getObjects().size() != 3)
                                      ++badReads;
                              done = true; });

    for (int i = 0; !done; ++i)
        manifest.setInstallPath ("A.exe", "C:/Path" + juce::String (i % 7));

    EXPECT_EQ (badReads.load(), 0);
}

TEST (FindChildRecursively, SearchesDepthFirstAndSkipsTheTreeItself)
{
    // The root is itself a Target but is skipped; the search goes down through A and B before it
    // reaches the shallow sibling, so the deep Target is found first.
    auto root = juce::ValueTree::fromXml ("<Target><A><B><Target id=\"deep\"/></B></A><Target id=\"shallow\"/></Target>");

    EXPECT_EQ (findChildRecursively (root, "Target")["id"].toString(), "deep");
    EXPECT_FALSE (findChildRecursively (root, "Missing").isValid());
    // An invalid tree gives an invalid result.
    EXPECT_FALSE (findChildRecursively ({}, "Target").isValid());
}

TEST (ShippedManifest, NamesTheHubAndItsThreeObjects)
{
    // The path comes from a build-defined macro that names the manifest file shipped with the
    // installer.
    const auto manifest = ManifestProperties::fromXmlText (juce::File (QUORVANE_SHIPPED_MANIFEST).loadFileAsString());

    EXPECT_EQ (manifest.getAppName(), "Quorvane Hub");
    EXPECT_EQ (manifest.getAppVersion(), "1.1.2");
    EXPECT_EQ (manifest.getAppVersionInt(), 65794);
    EXPECT_EQ (manifest.getAppUuid(), "5b1f0a2d-93c4-47e8-a61d-0c7e4b92f3a8");
    EXPECT_EQ (manifest.getCompanyName(), "Quorvane");
    EXPECT_TRUE (manifest.getWebLink().startsWith ("https://"));
    EXPECT_FALSE (manifest.getOpenGLOptionValue());
    EXPECT_FALSE (manifest.getOpenGLOptionDefault());

    struct Expected
    {
        const char* name;
        const char* path;
        bool isMain, visible, runPostInstall;
        const char* folder;
    };

    // All three objects are selected by default and only the first is the main application;
    // runPostInstall is set only on the driver object, and the other flags keep their defaults.
    const Expected expected[] = {
        { "Quorvane Hub | Driver | Tools (Required)", "Quorvane Hub.exe", true, true, false, "C:/Program Files/Quorvane/Quorvane Hub" },
        { "BMIDI Driver (Required)", "BMIDI_Driver_2.1.0.44.exe", false, false, true, "C:/__commonAppDataDir__/Quorvane/Quorvane Hub" },
        { "Reset Quorvane Ports Helper (Required)", "Reset Quorvane Ports.exe", false, false, false, "C:/__commonAppDataDir__/Quorvane/Quorvane Hub" },
    };

    const auto objects = manifest.getObjects();
    ASSERT_EQ (objects.size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        ManifestObject object;
        object.objectName = expected[i].name;
        object.objectPath = expected[i].path;
        object.isMainApplication = expected[i].isMain;
        object.visible = expected[i].visible;
        object.defaultSelection = true;
        object.defaultInstallPath = expected[i].folder;
        object.runPostInstall = expected[i].runPostInstall;

        EXPECT_EQ (objects[i], object) << expected[i].name;
    }
}
