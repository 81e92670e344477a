/*
 * Checks the resource table compiled into this test executable and the PayloadAssembly routines
 * that rebuild the payload zip from it. Each table name must derive from its file name and find
 * that file's bytes, and unknown names must return null with a size of zero. Pieces whose file
 * names carry the "zepChunk" marker are ordered by their number and joined. A whole "Payload.zip"
 * entry is used only when there are no pieces. A runtime table lets these rules be tried on small
 * hand-made inputs, and the last test checks how folder placeholders in paths become sandboxed
 * known folders.
 */
#include "installer/routines/PayloadAssembly.h"

#include "WindowsPlatformTestHooks.h"

#include <gtest/gtest.h>

// This executable carries a resource table of its own: the drawn assets, a small manifest and
// a payload of three scripts cut into 11 pieces (see CMakeLists.txt).

namespace
{
// Holds the three scripts that the assembled zip's entries must reproduce byte for byte.
const juce::File payloadFolder{ QUORVANE_TEST_PAYLOAD_DIR };

} // namespace

TEST (EmbeddedResources, EveryNameFindsItsSourceFilesBytes)
{
    auto table = getEmbeddedResourceTable();
    // The two arrays run in parallel: index i of one names the file at index i of the other.
    ASSERT_EQ (table.resourceNames.size(), table.resourceFileNames.size());
    // Written as a sum of the three groups: 15, one manifest and 11 pieces.
    ASSERT_EQ (table.resourceNames.size(), 15 + 1 + 11);

    const juce::File assets{ QUORVANE_INSTALLER_ASSETS_DIR };

    for (int i = 0; i < table.resourceNames.size(); ++i)
    {
        auto fileName = table.resourceFileNames[i];
        // Each name is makeResourceName of its file name. For example, "Icon error-outline.svg"
        // becomes "Icon_erroroutline_svg", as the checks below confirm at index 8.
        EXPECT_EQ (table.resourceNames[i], makeResourceName (fileName));

        int size = -1;
        auto* data = table.find (table.resourceNames[i].toRawUTF8(), size);
        // A null here would also make the MemoryBlock below read from null, so the case stops.
        ASSERT_NE (data, nullptr) << fileName;

        // Files found in the assets folder are compared byte for byte. Other entries are only
        // required to resolve.
        if (assets.getChildFile (fileName).existsAsFile())
        {
            juce::MemoryBlock expected;
            assets.getChildFile (fileName).loadFileAsData (expected);
            EXPECT_EQ (juce::MemoryBlock (data, static_cast<size_t> (size)), expected) << fileName;
        }
    }

    EXPECT_EQ (table.resourceNames[0], "DestChoose_Hover_svg");
    EXPECT_EQ (table.resourceNames[2], "Manifest_xml");
    EXPECT_EQ (table.resourceNames.indexOf ("Icon_erroroutline_svg"), 8);
    EXPECT_EQ (table.resourceFileNames[8], "Icon error-outline.svg");
}

TEST (EmbeddedResources, UnknownNamesFindNothing)
{
    auto table = getEmbeddedResourceTable();

    // The names tried are the whole zip's resource name, an empty name, a file name instead of a
    // resource name, a wrong case, and piece 11, one past the last (pieces run 0 to 10).
    for (auto* name : { "Payload_zip", "", "Manifest.xml", "manifest_xml", "Payload_zip_zepChunk11" })
    {
        // Starts at a nonzero value so the test sees find set it back to 0 when nothing is found.
        int size = 123;
        EXPECT_EQ (table.find (name, size), nullptr) << name;
        EXPECT_EQ (size, 0) << name;
    }

    int size = 123;
    EXPECT_EQ (table.find (nullptr, size), nullptr);
    EXPECT_EQ (size, 0);
}

TEST (EmbeddedResources, ElevenPiecesJoinInNaturalOrderIntoThePayloadZip)
{
    auto table = getEmbeddedResourceTable();
    // Yields table indices in piece order, not in table order.
    auto order = PayloadAssembly::getChunkOrder (table);
    ASSERT_EQ (order.size(), 11);

    juce::StringArray orderedNames;
    for (auto index : order)
        orderedNames.add (table.resourceFileNames[index]);

    // Natural order puts zepChunk10 last. A plain text sort would place it right after zepChunk1.
    EXPECT_EQ (orderedNames[2], "Payload.zip.zepChunk2");
    EXPECT_EQ (orderedNames[10], "Payload.zip.zepChunk10");

    auto payload = PayloadAssembly::assemblePayload (table);
    // The stream does not copy the block, so the payload must outlive the zip reader, which it
    // does within this scope.
    juce::MemoryInputStream stream (*payload, false);
    juce::ZipFile zip (stream);
    ASSERT_EQ (zip.getNumEntries(), 3);

    for (auto* name : { "Quorvane Hub.exe", "BMIDI_Driver_2.1.0.44.exe", "Reset Quorvane Ports.exe" })
    {
        auto index = zip.getIndexOfFileName (name);
        ASSERT_GE (index, 0) << name;
        std::unique_ptr<juce::InputStream> entry (zip.createStreamForEntry (index));
        EXPECT_EQ (entry->readEntireStreamAsString(), payloadFolder.getChildFile (name).loadFileAsString()) << name;
    }
}

TEST (PayloadAssembly, JoinsPiecesOrFallsBackToTheWholeZip)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<juce::String, juce::String>> files;
        juce::String expected;
    };

    // In "natural order", pieces 0, 1, 2 and 10 give A, B, C and K, giving "ABCK", and the
    // non-piece "a.png" is ignored. The marker may stand anywhere in a name but must match case.
    // When pieces exist they replace the whole zip.
    const Case cases[] = {
        { "natural order", { { "P.zip.zepChunk10", "K" }, { "P.zip.zepChunk2", "C" }, { "a.png", "x" }, { "P.zip.zepChunk1", "B" }, { "P.zip.zepChunk0", "A" } }, "ABCK" },
        { "marker anywhere", { { "x.zepChunk1.bin", "2" }, { "x.zepChunk0.bin", "1" } }, "12" },
        { "empty piece adds nothing", { { "P.zip.zepChunk0", "A" }, { "P.zip.zepChunk1", "" }, { "P.zip.zepChunk2", "C" } }, "AC" },
        { "marker is case-sensitive", { { "P.zip.ZEPCHUNK0", "A" }, { "Payload.zip", "Z" } }, "Z" },
        { "pieces win over the whole zip", { { "Payload.zip", "Z" }, { "P.zip.zepChunk0", "A" } }, "A" },
        { "empty whole zip", { { "Payload.zip", "" } }, "" },
        { "nothing at all", { { "a.png", "x" } }, "" },
    };

    for (auto& c : cases)
    {
        RuntimeResourceTable runtime;
        for (auto& [fileName, bytes] : c.files)
            runtime.add (fileName, juce::MemoryBlock (bytes.toRawUTF8(), bytes.getNumBytesAsUTF8()));

        auto payload = PayloadAssembly::assemblePayload (runtime.getTable());
        // The result is dereferenced without a check, so the test relies on an empty block rather
        // than null when nothing matches.
        EXPECT_EQ (payload->toString(), c.expected) << c.name;
    }
}

TEST (PayloadAssembly, PlaceholdersBecomeKnownFolders)
{
    WindowsPlatform::TestHooks::ScopedSandbox sandbox;
    // Turned to forward slashes so it can be compared with resolved paths, which keep the slashes
    // they came with.
    auto userFolder = WindowsPlatform::getKnownFolderPath (WindowsPlatform::KnownFolder::userAppData).replaceCharacter ('\\', '/');

    struct Case
    {
        juce::String path, expected;
    };

    // A path that starts with a placeholder has every occurrence replaced, as the last case shows.
    // A path that does not start with one stays unchanged even if it contains one.
    const Case cases[] = {
        { "C:/__commonAppDataDir__/Quorvane/Quorvane Hub", "C:/ProgramData/Quorvane/Quorvane Hub" },
        { "C:/__userAppDataDir__/Quorvane", userFolder + "/Quorvane" },
        { "C:/Program Files/Quorvane/Quorvane Hub", "C:/Program Files/Quorvane/Quorvane Hub" },
        { "D:/C:/__commonAppDataDir__", "D:/C:/__commonAppDataDir__" },
        { "C:/__commonAppDataDir__/a/C:/__commonAppDataDir__", "C:/ProgramData/a/C:/ProgramData" },
    };

    for (auto& c : cases)
    {
        auto path = c.path;
        PayloadAssembly::resolvePathPlaceholders (path);
        EXPECT_EQ (path, c.expected) << c.path;
    }

    // With known folders failing, "C:/__commonAppDataDir__" becomes empty, leaving
    // "/Quorvane/Quorvane Hub". toHostPath maps that driveless path to an empty File.
    WindowsPlatform::TestHooks::setKnownFoldersFail (true);
    juce::String path ("C:/__commonAppDataDir__/Quorvane/Quorvane Hub");
    PayloadAssembly::resolvePathPlaceholders (path);
    EXPECT_EQ (path, "/Quorvane/Quorvane Hub");
    EXPECT_EQ (WindowsPlatform::toHostPath (path), juce::File());
}
