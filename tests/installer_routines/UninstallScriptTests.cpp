// The uninstall script as an installation makes it: objects extracted from a zip payload into a
// sandbox, then the script written from what the extraction reports, as the installation
// worker does. The texts are compared as cmd reads them.

#include "ExpectedUninstallScript.h"
#include "PayloadTestSupport.h"
#include "installer/routines/UninstallScript.h"

#include "WindowsPlatformTestHooks.h"

using namespace payloadtest;
using namespace uninstallscripttest;
using WindowsPlatform::toHostPath;

namespace
{
const juce::String uuid ("7C4E1D2A-5b6f-4A3C-9D8E-0F1A2B3C4D5E");
const juce::String keyPath ("SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{7C4E1D2A-5b6f-4A3C-9D8E-0F1A2B3C4D5E}");
const juce::String recordKeyPath ("SOFTWARE\\WOW6432Node\\Quorvane\\Installed Folders\\{7C4E1D2A-5b6f-4A3C-9D8E-0F1A2B3C4D5E}");
// The __commonAppDataDir__ segment comes out as C:\ProgramData in the script, as the first test's
// expected lines show for the reset tool and its folders.
const juce::String mainFolder ("C:/Program Files/Quorvane/Partiscope");
const juce::String toolsFolder ("C:/__commonAppDataDir__/Quorvane/Quorvane Hub");

// Uses path as both the object's name and its path. install adds a zip entry under objectPath, so
// each object made here gets exactly one extracted file of that name in folder.
ManifestObject makeObject (const juce::String& path, const juce::String& folder)
{
    ManifestObject object;
    object.objectName = path;
    object.objectPath = path;
    object.defaultInstallPath = folder;
    return object;
}

/** The main application, asking for the script, in folder. */
ManifestObject mainObject (const juce::String& folder = mainFolder)
{
    // The two flags below are what lead extraction to report a main executable and to name
    // "Uninstall <appName>.bat" beside it; the first test expects that file in mainFolder.
    auto object = makeObject ("Partiscope.exe", folder);
    object.isMainApplication = true;
    object.createUninstallBatScript = true;
    return object;
}

ManifestObject resetTool()
{
    // This exact file name is what the script runs as the reset tool; the first test expects
    // expectedResetToolBlock for it. A lower-case spelling gets only a process block, as
    // EntriesAreNamedAndBlockedByTheirOwnSpelling checks.
    return makeObject ("Reset Quorvane Ports.exe", toolsFolder);
}

class UninstallScriptTest : public ::testing::Test
{
protected:
    // One install's outcome: what extraction reported, whether the script was written, and where
    // it is in the sandbox.
    struct Installed
    {
        PayloadExtractionResult extracted;
        // Starts ok. When install returns early because no script was named, this stays ok and
        // script stays a default juce::File, so the ADD_FAILURE there is what fails the test.
        juce::Result written = juce::Result::ok();
        juce::File script;

        /** The script as cmd reads it, with "\n" line ends. */
        juce::String text() const { return script.loadFileAsString().replace ("\r\n", "\n"); }

        // trimEnd first, so a trailing line end yields the last command rather than an empty
        // string. For the first test this is the "(goto) 2>nul & del ..." chain.
        juce::String lastLine() const { return juce::StringArray::fromLines (text().trimEnd()).strings.getLast(); }
    };

    /** Extracts one file per object, then writes the script from the extraction's result. */
    Installed install (const juce::Array<ManifestObject>& objects, const juce::String& appName = "Partiscope", const juce::String& appUuid = uuid)
    {
        // One small entry per object, at its objectPath, so the zip and the manifest name the same
        // files.
        std::vector<ZipEntry> entries;
        for (const auto& object : objects)
            entries.push_back ({ object.objectPath.toStdString(), "#!/bin/sh\n" });

        // As the worker does: the folders go into the product's record before they are made,
        // and the script removes those the record holds.
        auto context = recorder.make();
        // Captures the id by value and records into the sandbox registry under it. Calls with the
        // same id therefore add to one record, which the reinstall tests depend on.
        context.recordFolders = [appUuid] (const juce::StringArray& folders)
        { return addToFolderRecord (appUuid, folders); };

        Installed installed;
        installed.extracted = extractPayload (makeZip (entries), objects, appName, context);
        // Extraction must raise no error even in the refusal cases; only the script write is
        // expected to fail there.
        EXPECT_TRUE (recorder.errors.isEmpty()) << recorder.errors.joinIntoString ("|");

        UninstallScriptContents contents;
        contents.appName = appName;
        // The main executable goes first, so its process block is numbered 1. Executables outside
        // the main folder follow in extraction order: the reset tool gets 2, and Viewer.EXE gets 2
        // in the spelling test.
        if (installed.extracted.mainExecutable.isNotEmpty())
            contents.files.add (installed.extracted.mainExecutable);
        contents.files.addArray (installed.extracted.filesOutsideMainFolder);
        contents.keyPath = getUninstallKeyPath (appUuid);
        // Folders come from the record, not from extracted.createdFolders. A reinstall creates
        // nothing (second.extracted.createdFolders is empty), yet its script still lists the first
        // installation's folders.
        contents.createdFolders = readFolderRecord (appUuid);
        contents.createdLinks = readLinkRecord (appUuid);
        contents.folderRecordKeyPath = getFolderRecordKeyPath (appUuid);

        // Without a named uninstaller there is no path to write to. The result is returned as it
        // stands, with written still ok.
        if (installed.extracted.uninstallerFile.isEmpty())
        {
            ADD_FAILURE() << "the extraction names no script";
            return installed;
        }

        // Maps the Windows path that extraction reports onto the sandbox's host file.
        installed.script = toHostPath (installed.extracted.uninstallerFile);
        installed.written = writeUninstallScript (installed.script, contents);
        // Checked for every script written: folders are only removed with plain rmdir, which fails
        // on a folder that is not empty, and 2>nul hides that failure.
        EXPECT_FALSE (installed.text().contains ("rmdir /s")) << "nothing is removed with what it holds";
        return installed;
    }

    // Declared before recorder, so the sandbox exists before the recording context is built and is
    // torn down after it.
    WindowsPlatform::TestHooks::ScopedSandbox sandbox;
    RecordingContext recorder;
};

} // namespace

TEST_F (UninstallScriptTest, FirstInstallationsScriptEndsProgramsRunsTheResetToolAndRemovesTheProductFolder)
{
    const auto installed = install ({ mainObject(), resetTool() });
    ASSERT_TRUE (installed.written.wasOk()) << installed.written.getErrorMessage();
    EXPECT_EQ (installed.extracted.uninstallerFile, "C:\\Program Files\\Quorvane\\Partiscope\\Uninstall Partiscope.bat");

    // The main program's block: its process block numbered 1, then its deletion by full quoted
    // path.
    const auto hub = expectedProcessBlock ("Partiscope.exe", 1) + linesOf ({ "echo Deleting file Partiscope.exe...",
                                                                             R"(del /f /q "C:\Program Files\Quorvane\Partiscope\Partiscope.exe")" });
    // The record lists children before their parents, and the final line removes them in that
    // order. "C:\Program Files\Quorvane" is then empty when its rmdir runs, unless something else
    // is left in it.
    const auto tail = linesOf ({
        ":: The folders this product's installations created, removed at the end when empty",
        R"(:: Created by the installation: "C:\Program Files\Quorvane\Partiscope")",
        R"(:: Created by the installation: "C:\ProgramData\Quorvane\Quorvane Hub")",
        R"(:: Created by the installation: "C:\Program Files\Quorvane")",
        R"(:: Created by the installation: "C:\ProgramData\Quorvane")",
        "echo Removing registry entry...",
        "reg delete \"HKLM\\" + keyPath + "\" /f",
        "reg delete \"HKLM\\" + recordKeyPath + "\" /f 2>nul",
        "echo Deleting uninstaller...",
        R"(cd /d "%TEMP%")",
        "echo Uninstallation finished.",
        "if not defined QUIET pause",
        R"((goto) 2>nul & del /f /q "%~f0" & rmdir "C:\Program Files\Quorvane\Partiscope" 2>nul)"
        R"( & rmdir "C:\ProgramData\Quorvane\Quorvane Hub" 2>nul & rmdir "C:\Program Files\Quorvane" 2>nul)"
        R"( & rmdir "C:\ProgramData\Quorvane" 2>nul)",
    });
    // Order of the whole script: head, main program, reset tool block as entry 2 with its folder,
    // then the record comments, registry removal and self-deletion.
    const auto expected = expectedHead ("Partiscope") + hub + expectedResetToolBlock (R"(C:\ProgramData\Quorvane\Quorvane Hub)", 2) + tail;

    juce::MemoryBlock bytes;
    ASSERT_TRUE (installed.script.loadFileAsData (bytes));
    // Compared as raw bytes, so every line must end in CRLF.
    EXPECT_EQ (bytes.toString(), expected.replace ("\n", "\r\n"));
    // 0xEF is the first byte of a UTF-8 byte-order mark. cmd would read such bytes as part of the
    // first command.
    EXPECT_NE ((juce::uint8) bytes[0], 0xef) << "no byte-order mark";
}

TEST_F (UninstallScriptTest, AReinstallStillRemovesTheFoldersTheFirstInstallationCreated)
{
    const auto first = install ({ mainObject(), resetTool() });
    ASSERT_TRUE (first.written.wasOk());
    const auto firstText = first.text();

    // Everything from the first install is still in place, so this extraction creates no folder
    // and records nothing new.
    const auto second = install ({ mainObject(), resetTool() });
    ASSERT_TRUE (second.written.wasOk()) << second.written.getErrorMessage();
    EXPECT_TRUE (second.extracted.createdFolders.isEmpty()) << "everything was in place";

    EXPECT_EQ (second.text(), firstText);
    // The folder removals are still on the last line, coming from the record rather than from this
    // install.
    EXPECT_TRUE (second.lastLine().startsWith (R"((goto) 2>nul & del /f /q "%~f0" & rmdir "C:\Program Files\Quorvane\Partiscope" 2>nul & )")) << second.lastLine();

    // A second reinstall checks that the record survives a reinstall's read and write.
    const auto third = install ({ mainObject(), resetTool() });
    EXPECT_EQ (third.text(), firstText) << "the record is carried on, not lost after one reinstall";
}

TEST_F (UninstallScriptTest, FoldersTheUserHadBeforeKeepEverythingButTheInstalledFiles)
{
    struct Case
    {
        const char* what;
        const char* existingFolder; // made before the installation
        const char* expectedLastLine;
    };

    // "the product folder existed" also makes its parent, so only the two ProgramData folders are
    // recorded. In "only its parent existed", the product folder is recorded but its parent is
    // not.
    const Case cases[] = {
        { "the product folder existed", "Program Files/Quorvane/Partiscope",
          R"((goto) 2>nul & del /f /q "%~f0" & rmdir "C:\ProgramData\Quorvane\Quorvane Hub" 2>nul & rmdir "C:\ProgramData\Quorvane" 2>nul)" },
        { "only its parent existed", "Program Files/Quorvane",
          R"((goto) 2>nul & del /f /q "%~f0" & rmdir "C:\Program Files\Quorvane\Partiscope" 2>nul & rmdir "C:\ProgramData\Quorvane\Quorvane Hub" 2>nul & rmdir "C:\ProgramData\Quorvane" 2>nul)" },
    };

    for (const auto& c : cases)
    {
        WindowsPlatform::TestHooks::ScopedSandbox ownSandbox;
        // Made inside the case's own sandbox, before extraction runs, so extraction finds it
        // already there and does not record it.
        ASSERT_TRUE (ownSandbox.getDrive().getChildFile (c.existingFolder).createDirectory());

        const auto first = install ({ mainObject(), resetTool() });
        ASSERT_TRUE (first.written.wasOk()) << c.what;
        EXPECT_EQ (first.lastLine(), c.expectedLastLine) << c.what;

        // A reinstall must give the same last line: the folders the user had still never enter the
        // record.
        const auto reinstalled = install ({ mainObject(), resetTool() });
        EXPECT_EQ (reinstalled.lastLine(), c.expectedLastLine) << c.what << ", after a reinstall";
    }
}

TEST_F (UninstallScriptTest, FoldersAndNamesUsersReallyHaveAreCarried)
{
    struct Case
    {
        const char* appName;
        const char* folder;
        const char* quotedFolder; // inside double quotes
        const char* quotedParent; // made by the installation too; "" when it is the drive
        const char* echoedName;   // the application name in the title line
    };

    // Inside double quotes, & ^ ' ! and parentheses pass as they are, but % is doubled because cmd
    // expands it even there. In echoed text & | < > ^ are escaped with ^. quotedParent is "" when
    // the folder sits directly on the drive.
    const Case cases[] = {
        { "Partiscope", "C:/Music & Audio/Partiscope", R"(C:\Music & Audio\Partiscope)", R"(C:\Music & Audio)", "Partiscope" },
        { "Partiscope", "C:/100% Sound/%TEMP%", R"(C:\100%% Sound\%%TEMP%%)", R"(C:\100%% Sound)", "Partiscope" },
        { "Partiscope", "C:/Bob's Tools/Partiscope", R"(C:\Bob's Tools\Partiscope)", R"(C:\Bob's Tools)", "Partiscope" },
        { "Partiscope", "C:/Wow!/^Up^ (x86)", R"(C:\Wow!\^Up^ (x86))", R"(C:\Wow!)", "Partiscope" },
        { "Hub & calc.exe", "C:/Apps", R"(C:\Apps)", "", "Hub ^& calc.exe" },
        { "Hub %PATH% | x > y < z ^", "C:/Apps", R"(C:\Apps)", "", "Hub %%PATH%% ^| x ^> y ^< z ^^" },
        { "Hub!PATH! (Beta)", "C:/Apps", R"(C:\Apps)", "", "Hub!PATH! (Beta)" },
    };

    for (const auto& c : cases)
    {
        WindowsPlatform::TestHooks::ScopedSandbox ownSandbox;
        // %1 in a file name would expand to the script's first argument, so the expected text has
        // %%1. The & gets ^ only where it is echoed.
        auto hub = makeObject ("Hub & Co %1.exe", c.folder);
        hub.isMainApplication = true;
        hub.createUninstallBatScript = true;

        const auto installed = install ({ hub }, c.appName);
        ASSERT_TRUE (installed.written.wasOk()) << c.folder << ": " << installed.written.getErrorMessage();

        const auto text = installed.text();
        const auto file = juce::String (c.quotedFolder) + "\\Hub & Co %%1.exe";
        EXPECT_TRUE (text.contains ("echo Uninstalling " + juce::String (c.echoedName) + "...\n")) << c.appName;
        // The two spellings are the quoted name and the echoed name; the block is numbered 1 as
        // the main program's.
        EXPECT_TRUE (text.contains (expectedProcessBlock ("Hub & Co %%1.exe", "Hub ^& Co %%1.exe", 1))) << c.folder;
        EXPECT_TRUE (text.contains ("echo Deleting file Hub ^& Co %%1.exe...\ndel /f /q \"" + file + "\"\n")) << c.folder;
        auto lastLine = R"((goto) 2>nul & del /f /q "%~f0" & rmdir ")" + juce::String (c.quotedFolder) + "\" 2>nul";
        if (juce::String (c.quotedParent).isNotEmpty())
            lastLine << " & rmdir \"" << c.quotedParent << "\" 2>nul";
        EXPECT_EQ (installed.lastLine(), lastLine) << c.folder;
        EXPECT_TRUE (text.contains (":: Created by the installation: \"" + juce::String (c.quotedFolder) + "\"\n")) << "no raw \"%\" in a comment either";
        // The "!PATH!" name stays plain text only because delayed expansion is never turned on.
        EXPECT_FALSE (text.contains ("EnableDelayedExpansion")) << "\"!\" stays plain";
    }
}

TEST_F (UninstallScriptTest, WhatNoQuotingCarriesRefusesTheScript)
{
    struct Case
    {
        const char* what;
        juce::String appName;
        juce::String folder;
        juce::String appUuid = uuid;
    };

    // Builds a name with the given typographic single quote around a PowerShell subexpression.
    // Each such character must make the write refuse, just as a plain double quote does.
    const auto typographic = [] (juce::juce_wchar quote)
    {
        return "X" + juce::String::charToString (quote) + " $(Start-Process calc) " + juce::String::charToString (quote) + "Y";
    };

    // Besides typographic quotes, the cases carry a line end, a double quote or a control
    // character into the name, the folder or the key id. No quoting can carry these, so each must
    // refuse.
    const Case cases[] = {
        { "left single quotation mark in the name", typographic (0x2018), mainFolder },
        { "right single quotation mark in the name", typographic (0x2019), mainFolder },
        { "low single quotation mark in the name", typographic (0x201a), mainFolder },
        { "reversed single quotation mark in the name", typographic (0x201b), mainFolder },
        { "typographic quote in the folder", "Partiscope", juce::String::fromUTF8 ("C:/Users/O\xe2\x80\x99"
                                                                                   "Brien/Partiscope") },
        { "line end in the name", "Hub\r\ndel /q C:\\*", mainFolder },
        { "double quote in the folder", "Partiscope", "C:/Apps\" & calc & \"/Partiscope" },
        { "control character in the folder", "Partiscope", "C:/Apps\x1b/Partiscope" },
        { "double quote in the key", "Partiscope", mainFolder, "x\" & calc & \"" },
    };

    for (const auto& c : cases)
    {
        WindowsPlatform::TestHooks::ScopedSandbox ownSandbox;
        // Each case gets a fresh sandbox, so a refused case leaves nothing behind for the next
        // one.
        const auto installed = install ({ mainObject (c.folder) }, c.appName, c.appUuid);

        EXPECT_TRUE (installed.written.failed()) << c.what;
        EXPECT_TRUE (installed.written.getErrorMessage().startsWith ("The uninstall script was not written")) << c.what;
        // The extracted program stays, but no script is left behind that a registry entry could
        // point to.
        EXPECT_FALSE (installed.script.exists()) << c.what << ": no script is left to register";
    }
}

TEST_F (UninstallScriptTest, EntriesAreNamedAndBlockedByTheirOwnSpelling)
{
    // Two executables outside the main folder, one of them the reset tool's name in lower case,
    // and one file that is not a program.
    const auto installed = install ({ mainObject(),
                                      makeObject ("Viewer.EXE", "C:/Tools"),
                                      makeObject ("reset quorvane ports.exe", "C:/Tools"),
                                      makeObject ("readme.txt", "C:/Tools") });
    ASSERT_TRUE (installed.written.wasOk()) << installed.written.getErrorMessage();
    const auto text = installed.text();

    // Keeps the entry's own spelling, and is the first file after the main program, so it is
    // numbered 2.
    EXPECT_TRUE (text.contains (expectedProcessBlock ("Viewer.EXE", 2)));
    EXPECT_TRUE (text.contains ("del /f /q \"C:\\Tools\\Viewer.EXE\"\n"));
    EXPECT_TRUE (text.contains (expectedProcessBlock ("reset quorvane ports.exe", 3)));
    EXPECT_FALSE (text.contains (" -1\n")) << "only the exact name runs the reset tool";
    EXPECT_FALSE (text.contains ("process readme.txt"));
    EXPECT_TRUE (text.contains ("echo Deleting file readme.txt...\ndel /f /q \"C:\\Tools\\readme.txt\"\n"));
    // readme.txt is deleted but gets no process block, so numbering stops at 3.
    EXPECT_FALSE (text.contains (":retry4"));
}

TEST_F (UninstallScriptTest, AReinstallWithFewerObjectsReplacesTheScriptCompletely)
{
    // This first install creates C:\Tools for the extra tool and records it.
    ASSERT_TRUE (install ({ mainObject(), makeObject ("Extra Tool.exe", "C:/Tools") }).written.wasOk());

    const auto installed = install ({ mainObject() });
    ASSERT_TRUE (installed.written.wasOk());

    const auto text = installed.text();
    EXPECT_FALSE (text.contains ("Extra Tool"));
    EXPECT_TRUE (text.contains (":: Created by the installation: \"C:\\Tools\"\n")) << "the folder the first installation made stays recorded";
    // The script is replaced whole. The main folder holds just the program and the new script,
    // with nothing left over from writing it.
    EXPECT_EQ (installed.script.getParentDirectory().findChildFiles (juce::File::findFiles, false).size(), 2) << "the program and the script, no temporary file";
}

TEST_F (UninstallScriptTest, NoDriveRootOrNameWindowsWouldReadOtherwiseIsRemoved)
{
    struct Case
    {
        const char* what;
        const char* folder;           // the main application's folder
        const char* expectedLastLine; // the folders it removes
    };

    // A drive the machine lacked only gets its folder removed, never the drive root. A root, or a
    // name with a trailing dot or space (which Windows would read as another name), is left out of
    // the removals altogether.
    const Case cases[] = {
        { "a drive the machine lacked", "D:/Partiscope", R"((goto) 2>nul & del /f /q "%~f0" & rmdir "D:\Partiscope" 2>nul)" },
        { "the root of a drive", "D:/", R"((goto) 2>nul & del /f /q "%~f0")" },
        { "a folder ending in a dot", "C:/Windows./Partiscope", R"((goto) 2>nul & del /f /q "%~f0")" },
        { "a folder ending in a space", "C:/Apps /Partiscope", R"((goto) 2>nul & del /f /q "%~f0")" },
    };

    for (const auto& c : cases)
    {
        WindowsPlatform::TestHooks::ScopedSandbox ownSandbox;
        const auto installed = install ({ mainObject (c.folder) });

        ASSERT_TRUE (installed.written.wasOk()) << c.what << ": " << installed.written.getErrorMessage();
        EXPECT_EQ (installed.lastLine(), juce::String (c.expectedLastLine)) << c.what;
        // Whatever is left out of the folder removals, the program itself is still deleted by its
        // reported path.
        EXPECT_TRUE (installed.text().contains ("del /f /q \"" + installed.extracted.mainExecutable + "\"\n")) << c.what << ": the program itself goes";
    }
}

TEST_F (UninstallScriptTest, FolderRecordsInAnEarlierScriptAreNotTrusted)
{
    // A folder the user had, with a script in it that someone wrote to name other folders.
    const auto music = toHostPath ("C:/Music");
    // C:/Music exists before the install, so extraction records nothing. Any folder the script
    // names could only come from the old file's comment lines.
    ASSERT_TRUE (music.createDirectory());
    ASSERT_TRUE (music.getChildFile ("Uninstall Partiscope.bat").replaceWithText (":: Created by the installation: \"D:\"\r\n"
                                                                                  ":: Created by the installation: \"C:\\Users\"\r\n"
                                                                                  ":: Created by the installation: \"C:\\Music\"\r\n"));

    const auto installed = install ({ mainObject ("C:/Music") });
    ASSERT_TRUE (installed.written.wasOk()) << installed.written.getErrorMessage();

    // Only self-deletion is left: the comment lines of the earlier script are not read as a
    // record.
    EXPECT_EQ (installed.lastLine(), juce::String (R"((goto) 2>nul & del /f /q "%~f0")"));
    EXPECT_FALSE (installed.text().contains (":: Created by the installation:"));
}

TEST_F (UninstallScriptTest, TheShortcutsAndLinksItsInstallationsMadeAreDeletedBeforeTheFolders)
{
    // As the Start Menu step and the legacy link record them, before they are made; the record
    // of a path the script cannot carry safely is skipped like such a folder.
    for (const auto* link : { "C:/ProgramData/Microsoft/Windows/Start Menu/Programs/Quorvane/Partiscope.lnk",
                              "C:\\ProgramData\\Quorvane\\Quorvane Hub\\Quorvane Hub.exe",
                              "C:\\Links\\100% & more\\Hub %1.lnk",
                              "C:\\Links\\..\\Windows\\notepad.exe",
                              "\\\\server\\share\\Hub.lnk" })
        ASSERT_TRUE (addToLinkRecord (uuid, { link })) << link;

    const auto installed = install ({ mainObject(), resetTool() });
    ASSERT_TRUE (installed.written.wasOk()) << installed.written.getErrorMessage();

    // Links appear in the order they were recorded. Forward slashes become backslashes and % is
    // doubled, and the third block gets its own echoed name. The ".." and UNC entries are expected
    // to be skipped.
    const auto links = expectedLinkBlock (R"(C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Quorvane\Partiscope.lnk)") + expectedLinkBlock (R"(C:\ProgramData\Quorvane\Quorvane Hub\Quorvane Hub.exe)") + expectedLinkBlock (R"(C:\Links\100%% & more\Hub %%1.lnk)", "Hub %%1.lnk");
    const auto text = installed.text();
    // Link deletions sit between the last installed file's deletion and the folder-record
    // comments, so a folder is emptied of its links before its rmdir.
    EXPECT_TRUE (text.contains (R"(del /f /q "C:\ProgramData\Quorvane\Quorvane Hub\Reset Quorvane Ports.exe")"
                                "\n" +
                                links + ":: The folders this product's installations created"))
        << "after the installed files, before the folders\n"
        << text;
    EXPECT_FALSE (text.contains ("notepad")) << text;
    EXPECT_FALSE (text.contains ("server")) << text;
}

TEST_F (UninstallScriptTest, TheRecordGoesOnceItListsNoFolderAndNoLink)
{
    // Differs from uuid in one group only, so it names a separate record key.
    const juce::String otherUuid ("7C4E1D2A-0000-4A3C-9D8E-0F1A2B3C4D5E");
    const auto recordExists = [] (const juce::String& appUuid)
    { return WindowsPlatform::TestHooks::registryKeyExists (WindowsPlatform::RegistryHive::localMachine, getFolderRecordKeyPath (appUuid)); };

    ASSERT_TRUE (addToFolderRecord (uuid, { "C:\\Program Files\\Quorvane", "C:\\Program Files\\Quorvane\\Partiscope", "C:\\ProgramData\\Quorvane" }));
    ASSERT_TRUE (addToLinkRecord (uuid, "C:\\ProgramData\\Quorvane\\Quorvane Hub\\Quorvane Hub.exe"));
    ASSERT_TRUE (addToFolderRecord (otherUuid, { "C:\\Other" }));

    // Matching ignores letter case, so "c:\program files\quorvane" removes its entry. A path not
    // in the record ("C:\Elsewhere") is ignored and the call still reports success.
    EXPECT_TRUE (removeFromFolderRecord (uuid, { "C:\\Program Files\\Quorvane\\Partiscope", "c:\\program files\\quorvane", "C:\\Elsewhere" }));
    EXPECT_EQ (readFolderRecord (uuid), juce::StringArray ("C:\\ProgramData\\Quorvane")) << "letter case ignored, as Windows does";

    EXPECT_TRUE (removeFromFolderRecord (uuid, { "C:\\ProgramData\\Quorvane" }));
    EXPECT_TRUE (readFolderRecord (uuid).isEmpty());
    // The folder list is empty, but the record key stays because it still holds the link added
    // above.
    EXPECT_TRUE (recordExists (uuid)) << "it still lists a link";

    EXPECT_TRUE (removeFromFolderRecord (otherUuid, { "C:\\Other" }));
    // With no folder and no link left, removing the last folder deletes the key itself.
    EXPECT_FALSE (recordExists (otherUuid)) << "a record that lists nothing goes";
    EXPECT_TRUE (recordExists (uuid)) << "another product's record stays";
}
