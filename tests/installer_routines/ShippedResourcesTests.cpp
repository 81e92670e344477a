/*
 * Checks the resource table linked into this executable. Sixteen named assets, the manifest among
 * them, come first in a fixed order, and numbered payload chunks follow. The manifest must parse
 * and name the app, the background PNG must decode at its size, and the chunks must reassemble
 * into a zip of three non-empty programs. The last test turns the shipped manifest's objects into
 * ManifestObjects and runs a full extraction in a sandbox. It checks where the main program and
 * the other two programs land.
 */
#include "installer/routines/PayloadAssembly.h"
#include "installer/routines/PayloadExtraction.h"

#include "WindowsPlatformTestHooks.h"

#include <juce_graphics/juce_graphics.h>
#include <gtest/gtest.h>

// This executable links the shipped installer's resource table, payload programs included.

TEST (ShippedResources, TableHoldsTheAssetsTheManifestAndThePayloadInOrder)
{
    auto table = getEmbeddedResourceTable();

    const juce::StringArray expectedFirst{
        "DestChoose_Hover_svg",
        "DestChoose_Normal_svg",
        "Manifest_xml",
        "BackgroundGradient_png",
        "Close_Hover_svg",
        "Close_Normal_svg",
        "EULA_pdf",
        "Icon_check_svg",
        "Icon_erroroutline_svg",
        "Installer_Icon_512_png",
        "Installer_Icon_1024_png",
        "Loading_Arrow_svg",
        "Loading_Dots_svg",
        "registry_ico",
        "WindowsSecurityIcon_svg",
        "ZEP_46_png",
    };

    // At least one chunk must follow the fixed names; ASSERT stops here so the loops below never
    // index past the table.
    ASSERT_GT (table.resourceNames.size(), expectedFirst.size());
    for (int i = 0; i < expectedFirst.size(); ++i)
        EXPECT_EQ (table.resourceNames[i], expectedFirst[i]);

    // Chunk numbers count from zero after the fixed names: with 16 of them, index 16 must be
    // "Payload.zip.zepChunk0" and index 17 "Payload.zip.zepChunk1".
    for (int i = expectedFirst.size(); i < table.resourceNames.size(); ++i)
        EXPECT_EQ (table.resourceFileNames[i], "Payload.zip.zepChunk" + juce::String (i - expectedFirst.size()));

    int size = 0;
    // find writes the resource's byte count into size and returns null for an unknown name; the
    // text is decoded with exactly that many bytes.
    auto* manifest = table.find ("Manifest_xml", size);
    ASSERT_NE (manifest, nullptr);
    auto xml = juce::parseXML (juce::String::fromUTF8 (manifest, size));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("AppName"), "Quorvane Hub");
    EXPECT_EQ (xml->getStringAttribute ("AppUuid"), "5b1f0a2d-93c4-47e8-a61d-0c7e4b92f3a8");

    auto* background = table.find ("BackgroundGradient_png", size);
    auto image = juce::ImageFileFormat::loadFrom (background, static_cast<size_t> (size));
    // Checking the decoded size shows that the PNG bytes survived embedding intact.
    EXPECT_EQ (image.getWidth(), 495);
    EXPECT_EQ (image.getHeight(), 660);
}

TEST (ShippedResources, PayloadHoldsTheThreeProgramsAtItsTop)
{
    auto payload = PayloadAssembly::assemblePayload (getEmbeddedResourceTable());
    // With keepInternalCopy false the stream reads the payload block in place, so payload must
    // outlive both stream and zip.
    juce::MemoryInputStream stream (*payload, false);
    juce::ZipFile zip (stream);

    juce::StringArray names;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        names.add (zip.getEntry (i)->filename);
        EXPECT_GT (zip.getEntry (i)->uncompressedSize, 0) << zip.getEntry (i)->filename;
    }

    // The zip's entry order is not fixed, so the names are sorted (case-sensitively) before the
    // comparison.
    names.sort (false);
    EXPECT_EQ (names, juce::StringArray ({ "BMIDI_Driver_2.1.0.44.exe", "Quorvane Hub.exe", "Reset Quorvane Ports.exe" }));
}

TEST (ShippedResources, ShippedManifestInstallsThePayloadAndRunsTheDriver)
{
    WindowsPlatform::TestHooks::ScopedSandbox sandbox;
    auto table = getEmbeddedResourceTable();

    int size = 0;
    auto* manifest = table.find ("Manifest_xml", size);
    auto xml = juce::parseXML (juce::String::fromUTF8 (manifest, size));
    ASSERT_NE (xml, nullptr);

    juce::Array<ManifestObject> objects;
    // Each child of Objects becomes one ManifestObject; a missing boolean attribute reads as
    // false.
    for (auto* element : xml->getChildByName ("Objects")->getChildIterator())
    {
        ManifestObject object;
        object.objectName = element->getStringAttribute ("objectName");
        object.objectPath = element->getStringAttribute ("objectPath");
        object.defaultInstallPath = element->getStringAttribute ("defaultInstallPath");
        object.isMainApplication = element->getBoolAttribute ("isMainApplication");
        object.runPostInstall = element->getBoolAttribute ("runPostInstall");
        objects.add (object);
    }

    juce::StringArray logLines, errors;
    PayloadExtractionContext context;
    context.log = [&logLines] (const juce::String& line)
    { logLines.add (line); };
    context.recordError = [&errors] (const juce::String& text)
    { errors.add (text); };

    // A quick program's output may all arrive after it ended, unlogged: keep the runner's text.
    juce::String driverOutput;
    // Wraps the real runner so that, besides live logging, the whole returned text of each command
    // is kept in driverOutput.
    context.runCommand = [&] (const juce::String& commandLine)
    {
        auto outcome = runCommandWithLogging (commandLine, nullptr, context.log);
        driverOutput << outcome.text;
        return outcome;
    };

    auto payload = PayloadAssembly::assemblePayload (table);
    // Runs the whole extraction over the reassembled payload with the objects read above; errors
    // arrive through recordError, not the result.
    auto result = extractPayload (*payload, objects, "Quorvane Hub", context);

    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("|");
    EXPECT_EQ (result.mainExecutable, "C:\\Program Files\\Quorvane\\Quorvane Hub\\Quorvane Hub.exe");
    EXPECT_TRUE (WindowsPlatform::toHostPath (result.mainExecutable).existsAsFile());
    // The two programs whose default path is outside the main folder are reported by their Windows
    // paths under ProgramData.
    EXPECT_EQ (result.filesOutsideMainFolder, juce::StringArray ({ "C:\\ProgramData\\Quorvane\\Quorvane Hub\\BMIDI_Driver_2.1.0.44.exe",
                                                                   "C:\\ProgramData\\Quorvane\\Quorvane Hub\\Reset Quorvane Ports.exe" }));
    auto everything = logLines.joinIntoString ("") + driverOutput;
    // Either message is accepted, searched in the log and the kept output together, because of the
    // timing noted above.
    EXPECT_TRUE (everything.contains ("Installing the virtual MIDI driver silently") || everything.contains ("Driver installed.")) << everything;
}
