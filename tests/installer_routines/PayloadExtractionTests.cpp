/*
 * Tests extractPayload, which unpacks a zip built by makeZip into the folders named by manifest
 * objects on a sandboxed drive. A RecordingContext captures the log lines, errors and command
 * lines for each run. The tests cover the shipped three-object layout, nested zips, and entries or
 * folders that would escape their target through climbs, absolute paths, links, home-folder signs
 * or non-UTF-8 names. They also cover missing entries, post-install programs that cannot start,
 * main-folder and uninstaller rules, stop requests, and how created folders are recorded before
 * they are made. driveFiles lists everything written, so a test can prove that nothing else
 * landed.
 */
#include "PayloadTestSupport.h"

#include "WindowsPlatformTestHooks.h"

using namespace payloadtest;
using WindowsPlatform::toHostPath;

namespace
{
// The scripts echo their role and arguments, so the log shows which arguments a post-install run
// received.
const char* const hubScript = "#!/bin/sh\necho \"hub $*\"\n";
const char* const driverScript = "#!/bin/sh\necho \"driver $*\"\n";

// The object name is the path plus " object", which is how run lines such as "Running ...
// object..." are built.
ManifestObject payloadObject (const juce::String& path, const juce::String& folder)
{
    ManifestObject object;
    object.objectName = path + " object";
    object.objectPath = path;
    object.defaultInstallPath = folder;
    return object;
}

// Each test gets a new sandbox and recorder from the fixture. Cases inside one test share them
// unless they reset the recorder.
class PayloadExtractionTest : public ::testing::Test
{
protected:
    WindowsPlatform::TestHooks::ScopedSandbox sandbox;
    RecordingContext recorder;

    // Every call uses the same application name and a context made by the recorder.
    PayloadExtractionResult extract (const std::vector<ZipEntry>& entries, const juce::Array<ManifestObject>& objects)
    {
        return extractPayload (makeZip (entries), objects, "Quorvane Hub", recorder.make());
    }

    /** The shipped manifest's three objects. */
    static juce::Array<ManifestObject> shippedObjects()
    {
        // The main application goes to Program Files. The other two use the common app-data
        // placeholder, and only the driver is run after install.
        auto hub = payloadObject ("Quorvane Hub.exe", "C:/Program Files/Quorvane/Quorvane Hub");
        hub.isMainApplication = true;
        auto driver = payloadObject ("BMIDI_Driver_2.1.0.44.exe", "C:/__commonAppDataDir__/Quorvane/Quorvane Hub");
        driver.runPostInstall = true;
        auto reset = payloadObject ("Reset Quorvane Ports.exe", "C:/__commonAppDataDir__/Quorvane/Quorvane Hub");
        return { hub, driver, reset };
    }

    /** Every file on drive C, relative to the sandbox root. */
    juce::StringArray driveFiles() const
    {
        // Recursive and files only, so empty folders do not appear. Paths are relative to the root
        // and begin with the drive folder "C". Sorting is case-sensitive.
        juce::StringArray files;
        for (const auto& entry : juce::RangedDirectoryIterator (sandbox.getDrive(), true, "*", juce::File::findFiles))
            files.add (entry.getFile().getRelativePathFrom (sandbox.getRoot()));
        files.sort (false);
        return files;
    }
};
} // namespace

TEST_F (PayloadExtractionTest, ShippedLayoutInstallsRunsTheDriverAndReportsOutsideFiles)
{
    // The entries are in a different order from the objects, and installation follows the objects,
    // as the log shows.
    auto result = extract ({ { "BMIDI_Driver_2.1.0.44.exe", driverScript },
                             { "Quorvane Hub.exe", hubScript },
                             { "Reset Quorvane Ports.exe", "#!/bin/sh\n" } },
                           shippedObjects());

    EXPECT_FALSE (result.stopped);
    // Reported paths use backslashes with placeholders resolved.
    EXPECT_EQ (result.mainFolder, "C:\\Program Files\\Quorvane\\Quorvane Hub");
    EXPECT_EQ (result.mainExecutable, "C:\\Program Files\\Quorvane\\Quorvane Hub\\Quorvane Hub.exe");
    // Both objects placed under ProgramData lie outside the main application's folder.
    EXPECT_EQ (result.filesOutsideMainFolder, juce::StringArray ({ "C:\\ProgramData\\Quorvane\\Quorvane Hub\\BMIDI_Driver_2.1.0.44.exe",
                                                                   "C:\\ProgramData\\Quorvane\\Quorvane Hub\\Reset Quorvane Ports.exe" }));
    // Empty because no object asks for an uninstaller or an uninstall script.
    EXPECT_EQ (result.uninstallerFile, "");
    // Each folder level made is listed, with parents before children.
    EXPECT_EQ (result.createdFolders, juce::StringArray ({ "C:\\Program Files\\Quorvane", "C:\\Program Files\\Quorvane\\Quorvane Hub",
                                                           "C:\\ProgramData\\Quorvane", "C:\\ProgramData\\Quorvane\\Quorvane Hub" }));
    EXPECT_TRUE (recorder.errors.isEmpty()) << recorder.errors.joinIntoString ("|");

    EXPECT_EQ (toHostPath (result.mainExecutable).loadFileAsString(), juce::String (hubScript));
    // Only the object marked runPostInstall is started, by its quoted resolved path with /Silent.
    EXPECT_EQ (recorder.commandLines, juce::StringArray ({ "\"C:\\ProgramData\\Quorvane\\Quorvane Hub\\BMIDI_Driver_2.1.0.44.exe\" /Silent" }));

    // The driver's echoed output appears between its run line and its success line, untrimmed with
    // its line end.
    const juce::StringArray expectedLog{
        "Installing Quorvane Hub.exe...",
        "   >> Success!",
        "Installing BMIDI_Driver_2.1.0.44.exe...",
        "Running BMIDI_Driver_2.1.0.44.exe object...",
        "driver /Silent\n",
        "Process output: ",
        "   >> Success!",
        "Installing Reset Quorvane Ports.exe...",
        "   >> Success!",
    };
    EXPECT_EQ (recorder.logLines, expectedLog);
}

TEST_F (PayloadExtractionTest, NestedZipsUnpackBesideThemselvesAndAreRemoved)
{
    // The inner zip is turned into a byte string so it can serve as an ordinary entry of the outer
    // zip.
    auto inner = toStdString (makeZip ({ { "Tools/readme.txt", "inner text" }, { "tool.exe", "#!/bin/sh\n" } }));
    // The entry uses a backslash, and the object the same path with a forward slash.
    auto result = extract ({ { "Extras\\Bundle.zip", inner } }, { payloadObject ("Extras/Bundle.zip", "C:/Program Files/Quorvane") });

    auto folder = toHostPath ("C:/Program Files/Quorvane/Extras");
    EXPECT_EQ (folder.getChildFile ("Tools/readme.txt").loadFileAsString(), "inner text");
    EXPECT_TRUE (folder.getChildFile ("tool.exe").existsAsFile());
    // The nested zip's contents land beside it in its folder, and the zip itself is then deleted.
    EXPECT_FALSE (folder.getChildFile ("Bundle.zip").exists());
    EXPECT_TRUE (recorder.errors.isEmpty()) << recorder.errors.joinIntoString ("|");
    // With a single object, its folder is the main folder, so everything unpacked lies inside it.
    EXPECT_EQ (result.filesOutsideMainFolder.size(), 0);
}

TEST_F (PayloadExtractionTest, HostileEntriesFailAndNothingIsWrittenOutsideTheFolder)
{
    const juce::String folder ("C:/Program Files/Quorvane/Quorvane Hub");
    // A sibling of the sandbox root, which an absolute entry path must never reach.
    auto outsideHost = sandbox.getRoot().getParentDirectory().getChildFile ("escaped-" + sandbox.getRoot().getFileName());

    struct Case
    {
        const char* name;
        std::vector<ZipEntry> entries;
        juce::String objectPath;
        const char* messagePart;
    };

    auto innerHostile = toStdString (makeZip ({ { "fine.txt", "ok" }, { "../../escaped.txt", "x" } }));
    auto innerLink = toStdString (makeZip ({ { "link", "/etc", true }, { "link/passwd", "x" } }));
    // An entry name that is not valid UTF-8, as the expected message states.
    auto innerGarbled = toStdString (makeZip ({ { "bad\xc3(name.txt", "x" } }));

    // Each case expects exactly one error carrying the fixed prefix and a part that names the
    // reason for refusal.
    const Case cases[] = {
        { "parent climb", { { "..\\..\\..\\escaped.exe", "x" } }, "../../../escaped.exe", "would lie outside the folder" },
        { "absolute path", { { outsideHost.getFullPathName().replaceCharacter ('/', '\\').toStdString(), "x" } }, outsideHost.getFullPathName(), "outside the target directory" },
        { "symbolic link", { { "hub.lnk", "/etc/passwd", true } }, "hub.lnk", "is a symbolic link" },
        { "nested climb", { { "Inner.zip", innerHostile } }, "Inner.zip", "outside the target directory" },
        { "nested link", { { "Linked.zip", innerLink } }, "Linked.zip", "is a symbolic link" },
        { "nested name not UTF-8", { { "Garbled.zip", innerGarbled } }, "Garbled.zip", "not UTF-8" },
    };

    for (auto& c : cases)
    {
        // Only the recorder is reset. The sandbox persists across cases, so the final file listing
        // covers all six.
        recorder = {};
        extract (c.entries, { payloadObject (c.objectPath, folder) });

        ASSERT_EQ (recorder.errors.size(), 1) << c.name;
        // The message names the object's folder, not the refused entry.
        EXPECT_TRUE (recorder.errors[0].startsWith ("Error installing " + folder + ".\nMake sure the file is not in use and run the installer again.\nSystem message: ")) << c.name;
        EXPECT_TRUE (recorder.errors[0].contains (c.messagePart)) << c.name << ": " << recorder.errors[0];
        // The run ends with the error marker as its last log line.
        EXPECT_TRUE (recorder.logLines.strings.getLast().startsWith ("   >> error : ")) << c.name;
    }

    EXPECT_FALSE (outsideHost.exists());
    EXPECT_FALSE (sandbox.getRoot().getChildFile ("escaped.exe").exists());
    EXPECT_FALSE (sandbox.getDrive().getChildFile ("escaped.exe").exists());
    EXPECT_FALSE (toHostPath ("C:/Program Files/Quorvane/escaped.txt").exists());
    EXPECT_FALSE (toHostPath (folder).getChildFile ("hub.lnk").exists());
    // What a failed nested zip leaves stays where it was extracted (nothing is rolled back).
    EXPECT_EQ (driveFiles(), juce::StringArray ({ "C/Program Files/Quorvane/Quorvane Hub/Garbled.zip",
                                                  "C/Program Files/Quorvane/Quorvane Hub/Inner.zip",
                                                  "C/Program Files/Quorvane/Quorvane Hub/Linked.zip",
                                                  "C/Program Files/Quorvane/Quorvane Hub/fine.txt" }));
}

TEST_F (PayloadExtractionTest, ObjectsWhosePathIsNotTextAreErrorsAndTheOthersInstall)
{
    // Built from ten bytes whose last sequence is incomplete, so the path is not valid UTF-8.
    const auto garbled = juce::String::fromUTF8 ("tool\xf0\x9f.exe", 10);
    auto hub = payloadObject ("Quorvane Hub.exe", "C:/Program Files/Quorvane/Quorvane Hub");
    hub.isMainApplication = true;

    // The first object has the broken path and the second has the broken folder. Both give the
    // same error, and the hub object still installs.
    const auto result = extract ({ { "Quorvane Hub.exe", hubScript }, { "tool\xf0\x9f.exe", "x" } },
                                 { payloadObject (garbled, "C:/Program Files/Quorvane"), payloadObject ("Quorvane Hub.exe", garbled), hub });

    EXPECT_EQ (recorder.errors, juce::StringArray ({ "Error installing an object whose path is not UTF-8 text.",
                                                     "Error installing an object whose path is not UTF-8 text." }));
    EXPECT_EQ (result.mainExecutable, "C:\\Program Files\\Quorvane\\Quorvane Hub\\Quorvane Hub.exe");
    // Only the hub file is written. The entry with the broken name never lands anywhere.
    EXPECT_EQ (driveFiles(), juce::StringArray ({ "C/Program Files/Quorvane/Quorvane Hub/Quorvane Hub.exe" }));
}

TEST_F (PayloadExtractionTest, MissingEntriesAndFoldersOffTheDriveAreErrors)
{
    // The driver's placeholder folder now resolves to "/Quorvane/Quorvane Hub", which lies on no
    // drive.
    WindowsPlatform::TestHooks::setKnownFoldersFail (true);

    auto hub = payloadObject ("Quorvane Hub.exe", "C:/Program Files/Quorvane/Quorvane Hub");
    hub.isMainApplication = true;
    auto sub = payloadObject ("Sub/Tool.exe", "C:/Program Files/Quorvane/Quorvane Hub");
    auto driver = payloadObject ("BMIDI_Driver_2.1.0.44.exe", "C:/__commonAppDataDir__/Quorvane/Quorvane Hub");
    driver.runPostInstall = true;

    extract ({ { "Sub/Tool.exe", "x" }, { "BMIDI_Driver_2.1.0.44.exe", driverScript } }, { hub, sub, driver });

    // Errors come in object order. The first two name their folder exactly as given, and the third
    // names the resolved folder without a drive.
    const juce::StringArray expectedErrors{
        "Error installing C:/Program Files/Quorvane/Quorvane Hub.\nMake sure the file is not in use and run the installer again.\nSystem message: The payload holds no file Quorvane Hub.exe",
        "Error installing C:/Program Files/Quorvane/Quorvane Hub.\nMake sure the file is not in use and run the installer again.\nSystem message: The payload holds no file Sub/Tool.exe",
        "Error installing /Quorvane/Quorvane Hub.\nMake sure the file is not in use and run the installer again.\nSystem message: The folder /Quorvane/Quorvane Hub is not on a drive",
    };
    EXPECT_EQ (recorder.errors, expectedErrors);
    EXPECT_TRUE (recorder.commandLines.isEmpty()); // the failed driver is never started
    // No object succeeds, so no success line is logged.
    EXPECT_FALSE (recorder.logLines.contains ("   >> Success!"));
    EXPECT_EQ (driveFiles(), juce::StringArray());

    recorder = {};
    extractPayload ({}, { hub }, "Quorvane Hub", recorder.make());
    EXPECT_EQ (recorder.errors.size(), 1); // an empty payload is never a success
}

TEST_F (PayloadExtractionTest, APostInstallProgramThatCannotStartIsAnError)
{
    auto tool = payloadObject ("Setup.exe", "C:/Program Files/Quorvane");
    tool.runPostInstall = true;

    // A text file cannot be started as a program, so the post-install run fails.
    extract ({ { "Setup.exe", "plain text, not a program" } }, { tool });

    // The launcher's message reaches the log's error marker and the end of the recorded error
    // unchanged.
    EXPECT_EQ (recorder.logLines.strings.getLast(), "   >> error : Error starting command: \"C:\\Program Files\\Quorvane\\Setup.exe\" /Silent");
    ASSERT_EQ (recorder.errors.size(), 1);
    EXPECT_TRUE (recorder.errors[0].endsWith ("System message: Error starting command: \"C:\\Program Files\\Quorvane\\Setup.exe\" /Silent"));
}

TEST_F (PayloadExtractionTest, UninstallerAndMainFolderRules)
{
    auto first = payloadObject ("unins.exe", "C:/Program Files/Quorvane/A");
    first.isUninstaller = true;
    // The main application's folder is the user app-data placeholder, not the first object's
    // folder.
    auto main = payloadObject ("App.exe", "C:/__userAppDataDir__/Quorvane");
    main.isMainApplication = true;
    auto script = payloadObject ("Tools/Helper.exe", "C:/Program Files/Quorvane/B");
    script.createUninstallBatScript = true;

    auto result = extractPayload (makeZip ({ { "unins.exe", "u" }, { "App.exe", "a" }, { "Tools\\Helper.exe", "h" } }),
                                  { first, main, script }, "Quorvane Hub", recorder.make());

    auto userFolder = WindowsPlatform::getKnownFolderPath (WindowsPlatform::KnownFolder::userAppData);
    // The main folder follows the main application even though it is not the first object.
    EXPECT_EQ (result.mainFolder, userFolder + "\\Quorvane");
    EXPECT_EQ (result.mainExecutable, userFolder + "\\Quorvane\\App.exe");
    // Both other objects lie outside the main folder, the uninstaller object included.
    EXPECT_EQ (result.filesOutsideMainFolder, juce::StringArray ({ "C:\\Program Files\\Quorvane\\A\\unins.exe", "C:\\Program Files\\Quorvane\\B\\Tools\\Helper.exe" }));
    // The script goes into the folder of the requesting object's file, in Tools, and is named
    // "Uninstall " plus the application name plus ".bat".
    EXPECT_EQ (result.uninstallerFile, "C:\\Program Files\\Quorvane\\B\\Tools\\Uninstall Quorvane Hub.bat");

    // Without a main application the first object's folder is the main folder; an application
    // name cannot move the uninstall script out of its folder.
    recorder = {};
    auto only = payloadObject ("unins.exe", "C:/Program Files/Quorvane/A");
    only.createUninstallBatScript = true;
    // An application name made of climbs and separators.
    auto plain = extractPayload (makeZip ({ { "unins.exe", "u" } }), { only }, "../..\\Evil", recorder.make());
    EXPECT_EQ (plain.mainFolder, "C:\\Program Files\\Quorvane\\A");
    EXPECT_EQ (plain.mainExecutable, "");
    EXPECT_TRUE (plain.filesOutsideMainFolder.isEmpty());
    EXPECT_TRUE (plain.uninstallerFile.startsWith ("C:\\Program Files\\Quorvane\\A\\Uninstall ")) << plain.uninstallerFile;
    // After the folder, the script's name holds no separator of either kind.
    EXPECT_FALSE (plain.uninstallerFile.fromFirstOccurrenceOf ("\\A\\", false, false).containsAnyOf ("\\/")) << plain.uninstallerFile;
}

TEST_F (PayloadExtractionTest, AStopRequestEndsTheExtractionAtTheNextCheck)
{
    recorder.stopAfterChecks = 5; // three objects in the main-folder loop, then the first object
    auto result = extract ({ { "BMIDI_Driver_2.1.0.44.exe", driverScript }, { "Quorvane Hub.exe", hubScript }, { "Reset Quorvane Ports.exe", "" } },
                           shippedObjects());

    // The extraction reports that it stopped.
    EXPECT_TRUE (result.stopped);
    EXPECT_TRUE (recorder.commandLines.isEmpty());
    // The driver never starts, and the last object's file is never written.
    EXPECT_FALSE (toHostPath ("C:/ProgramData/Quorvane/Quorvane Hub/Reset Quorvane Ports.exe").exists());
}

TEST_F (PayloadExtractionTest, AnObjectWhoseFileLeavesItsFolderWritesNothingOfItself)
{
    const juce::String folder ("C:/Program Files/Quorvane/Quorvane Hub");

    struct Case
    {
        const char* name;
        std::vector<ZipEntry> entries;
        juce::String objectPath;
        const char* messagePart;
    };

    // A climb with no entry is reported as missing, and the same climb with an entry as lying
    // outside the folder. A leading "~" counts as outside the target directory.
    const Case cases[] = {
        { "climb, no such entry", {}, "..\\..\\..\\Windows\\notepad.exe", "The payload holds no file" },
        { "climb, entry present", { { "..\\..\\..\\Windows\\notepad.exe", "x" } }, "..\\..\\..\\Windows\\notepad.exe", "would lie outside the folder" },
        { "home folder sign", { { "~\\notepad.exe", "x" } }, "~\\notepad.exe", "outside the target directory" },
    };

    for (auto& c : cases)
    {
        recorder = {};
        auto object = payloadObject (c.objectPath, folder);
        object.isMainApplication = true;
        object.createUninstallBatScript = true;

        const auto result = extract (c.entries, { object });

        ASSERT_EQ (recorder.errors.size(), 1) << c.name;
        EXPECT_TRUE (recorder.errors[0].contains (c.messagePart)) << c.name << ": " << recorder.errors[0];
        // No script is named for an object that was never extracted, even though it asked for one.
        EXPECT_EQ (result.uninstallerFile, "") << c.name << ": no script for an object that was not extracted";
        EXPECT_TRUE (result.filesOutsideMainFolder.isEmpty()) << c.name;
    }

    // The main application's file is named only where it would lie inside its folder.
    auto main = payloadObject ("..\\..\\..\\Windows\\notepad.exe", folder);
    main.isMainApplication = true;
    // With no entry at all, the climbing path still leaves the main executable unnamed.
    EXPECT_EQ (extract ({}, { main }).mainExecutable, "");

    EXPECT_FALSE (sandbox.getDrive().getChildFile ("Windows").exists());
    // Across all cases, nothing was written on the drive.
    EXPECT_EQ (driveFiles(), juce::StringArray());
}

TEST_F (PayloadExtractionTest, FoldersBehindLinksAreErrorsAndNothingRunsOrLandsThere)
{
    const juce::TemporaryFile outsideFolder;
    // The temporary file's unique name is used as the outside folder.
    const auto outside = outsideFolder.getFile();
    ASSERT_TRUE (outside.createDirectory().wasOk());
    // A real folder inside the sandbox drive, which stays inside the root yet was not made by the
    // installation.
    const auto elsewhere = sandbox.getDrive().getChildFile ("Users/Elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());

    // A link that leaves the root, and one that stays inside it but was not made by the installation.
    ASSERT_TRUE (outside.createSymbolicLink (toHostPath ("C:/ProgramData/Quorvane"), false));
    // The Program Files target folder becomes a link to that folder inside the root.
    ASSERT_TRUE (elsewhere.createSymbolicLink (toHostPath ("C:/Program Files/Quorvane"), false));

    const auto result = extract ({ { "BMIDI_Driver_2.1.0.44.exe", driverScript },
                                   { "Quorvane Hub.exe", hubScript },
                                   { "Reset Quorvane Ports.exe", "#!/bin/sh\n" } },
                                 shippedObjects());

    // One error for the hub behind the Program Files link and one for each ProgramData object.
    // Only the first two texts are checked.
    ASSERT_EQ (recorder.errors.size(), 3) << recorder.errors.joinIntoString ("|");
    EXPECT_TRUE (recorder.errors[0].endsWith ("leads through C:\\Program Files\\Quorvane, a link this installation did not make")) << recorder.errors[0];
    EXPECT_TRUE (recorder.errors[1].endsWith ("leads through C:\\ProgramData\\Quorvane, a link this installation did not make")) << recorder.errors[1];
    EXPECT_TRUE (recorder.commandLines.isEmpty()) << "the driver behind the link is never started";
    EXPECT_TRUE (result.filesOutsideMainFolder.isEmpty());
    // Neither link target gains any file or folder.
    EXPECT_TRUE (outside.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
    EXPECT_TRUE (elsewhere.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
    outside.deleteRecursively();
}

TEST_F (PayloadExtractionTest, AHomeFolderSignInAFolderIsAnOrdinaryNameOnTheDrive)
{
    // The folder contains a "~" component on drive C.
    const auto result = extract ({ { "Quorvane Hub.exe", hubScript } }, { payloadObject ("Quorvane Hub.exe", "C:/~/quorvane-tilde-escape") });

    EXPECT_TRUE (recorder.errors.isEmpty()) << recorder.errors.joinIntoString ("|");
    EXPECT_EQ (result.mainFolder, "C:\\~\\quorvane-tilde-escape");
    EXPECT_EQ (driveFiles(), juce::StringArray ({ "C/~/quorvane-tilde-escape/Quorvane Hub.exe" }));
    // The "~" is never expanded to the user's home folder.
    EXPECT_FALSE (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("quorvane-tilde-escape").exists());
}

TEST_F (PayloadExtractionTest, FoldersAreRecordedBeforeTheyAreMadeAndNotMadeWithoutARecord)
{
    // Runs once with the folder record written and once with it failing.
    for (const auto recordWritten : { true, false })
    {
        WindowsPlatform::TestHooks::ScopedSandbox ownSandbox;
        RecordingContext ownRecorder;
        juce::StringArray recorded;
        auto context = ownRecorder.make();
        // Keeps only folders that do not exist yet when recorded, which proves each is recorded
        // before it is made. The return value tells the routine whether the record was written.
        context.recordFolders = [&] (const juce::StringArray& folders)
        {
            for (const auto& folder : folders)
                if (!toHostPath (folder).exists())
                    recorded.add (folder);

            return recordWritten;
        };

        auto object = payloadObject ("Partiscope.exe", "C:/Program Files/Quorvane/Partiscope");
        object.isMainApplication = true;
        const auto result = extractPayload (makeZip ({ { "Partiscope.exe", "#!/bin/sh\n" } }), { object }, "Partiscope", context);

        const juce::StringArray folders{ "C:\\Program Files\\Quorvane", "C:\\Program Files\\Quorvane\\Partiscope" };
        auto expectedRecorded = folders;
        // When the record fails, the routine asks again for the object's own folder, so the same
        // two folders are recorded twice.
        if (!recordWritten)
            expectedRecorded.addArray (folders); // asked again for the object's own folder

        EXPECT_EQ (recorded, expectedRecorded) << "each not yet made when recorded";
        // When the record fails, no folder is created or reported.
        EXPECT_EQ (result.createdFolders, recordWritten ? folders : juce::StringArray());
        EXPECT_EQ (toHostPath ("C:/Program Files/Quorvane").exists(), recordWritten);
        EXPECT_EQ (ownRecorder.errors.size(), recordWritten ? 0 : 1) << ownRecorder.errors.joinIntoString ("|");
        // The single error in the failing run must name the unwritten folder record.
        EXPECT_TRUE (ownRecorder.errors.joinIntoString ("|").contains ("the record of the folders this installation makes could not be written") || recordWritten);
    }
}
