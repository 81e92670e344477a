/*
 * Tests two installer routines against a sandboxed drive and registry: removing a legacy product
 * through the uninstaller named in its registry key, and registering a file association for preset
 * files. Each test builds a fresh sandbox and seeds registry values and files. It then runs the
 * routine with a RecordingWorker context and compares the captured log, errors, pauses, command
 * lines and process output with fixed expectations. The worker's runCommand really starts the
 * command through startProcess, so a program written into the sandbox must be runnable before its
 * output can appear.
 */
#include "installer/routines/LegacyProductRemoval.h"
#include "installer/routines/PresetAssociation.h"

#include "RecordsTestSupport.h"
#include "WindowsPlatformTestHooks.h"

#include <gtest/gtest.h>

namespace
{
using namespace WindowsPlatform;
using namespace WindowsPlatform::TestHooks;
using recordstest::writeProgram;

/** A worker stand-in that records what a routine asks of it. Commands really run through the
    launcher, so a wrongly quoted path starts the wrong program. */
struct RecordingWorker
{
    // Each context callback appends to the matching array through a lambda that captures this. A
    // copy of the worker would therefore still write into the original, so tests use the worker in
    // place.
    RecordingWorker()
    {
        context.log = [this] (const juce::String& line)
        { log.add (line); };
        context.recordError = [this] (const juce::String& e)
        { errors.add (e); };
        context.pause = [this] (int ms)
        { pauses.add (ms); };
        // The command line is recorded before the start is tried, so commands also lists a command
        // that never started.
        context.runCommand = [this] (const juce::String& commandLine)
        {
            commands.add (commandLine);
            auto process = startProcess (commandLine);

            // A null process becomes a failed outcome whose message is "Error starting command: "
            // plus the line. The failing case expects exactly that text after "System message: ".
            if (process == nullptr)
                return CommandOutcome{ false, "Error starting command: " + commandLine };

            // The output is trimmed, so a trailing line end from the program does not enter the
            // comparison. The outcome's message is the same trimmed text.
            output.add (process->readAllProcessOutput().trim());
            return CommandOutcome{ true, output.strings.getLast() };
        };
    }

    InstallerRoutineContext context;
    juce::StringArray log, errors, commands, output;
    juce::Array<int> pauses;
};

// The uninstall key the removal routine reads in the local-machine hive. Each case writes its own
// value under this key.
const juce::String legacyKey ("SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{8D0C3F61-5E2B-4B97-9A4C-1F6E0D7B2C95}_is1");
} // namespace

TEST (LegacyProductRemoval, RunsTheListedUninstallerQuotedAndRemovesTheOldLink)
{
    struct Case
    {
        const char* name;
        RegistryValue value;
        bool linkPresent;
        juce::StringArray log;
        // Empty by default, so only the case whose uninstaller cannot start supplies an expected
        // error.
        juce::StringArray errors = {};
    };

    const juce::StringArray ranWithLink{ "Removing legacy Partiscope 1.3.9...", "Success removing legacy Partiscope 1.3.9.", "Removing legacy Partiscope 1.3.9 Start Menu entry...", "Success removing legacy Partiscope 1.3.9 Start Menu entry." };
    const juce::StringArray ranWithoutLink{ "Removing legacy Partiscope 1.3.9...", "Success removing legacy Partiscope 1.3.9.", "No legacy Partiscope 1.3.9 Start Menu entry found." };
    const auto quotedPath = "\"C:\\Program Files (x86)\\Partiscope 1\\unins000.exe\"";
    const juce::StringArray failedToStart{ "Removing legacy Partiscope 1.3.9...", "Error removing legacy Partiscope 1.3.9.", "Removing legacy Partiscope 1.3.9 Start Menu entry...", "Success removing legacy Partiscope 1.3.9 Start Menu entry." };
    const juce::String notStartedError ("Error removing legacy Partiscope 1.3.9.\nSystem message: Error starting command: \"C:\\Program Files (x86)\\Partiscope 1\\unins000.exe\" /SILENT");

    // Only a string value named UninstallString that points at the existing unins000.exe leads to
    // a run. A missing value name, a missing file, a folder, a DWORD, or a path with no drive all
    // expect an empty log. In those cases the Start Menu link is also left alone.
    const Case cases[] = {
        { "quoted path with blanks", { "UninstallString", RegistryValueType::string, quotedPath }, true, ranWithLink },
        { "link already gone", { "UninstallString", RegistryValueType::string, quotedPath }, false, ranWithoutLink },
        { "forward slashes", { "UninstallString", RegistryValueType::string, "C:/Program Files (x86)/Partiscope 1/unins000.exe" }, true, ranWithLink },
        { "no value", { "Other", RegistryValueType::string, quotedPath }, true, {} },
        { "uninstaller gone", { "UninstallString", RegistryValueType::string, "\"C:\\Program Files (x86)\\Partiscope 1\\unins001.exe\"" }, true, {} },
        { "a folder", { "UninstallString", RegistryValueType::string, "C:\\Program Files (x86)" }, true, {} },
        { "a number", { "UninstallString", RegistryValueType::dword, 7 }, true, {} },
        { "a path off any drive", { "UninstallString", RegistryValueType::string, "/bin/sh" }, true, {} },
        { "uninstaller that cannot start", { "UninstallString", RegistryValueType::string, quotedPath }, true, failedToStart, { notStartedError } },
    };

    for (const auto& c : cases)
    {
        // A new sandbox for each case, so files, links and registry values from one case never
        // reach the next.
        ScopedSandbox sandbox;
        // The decoy lies on the part of the path before the blank in "Partiscope 1". A command
        // line split at that blank could reach it instead of the uninstaller, and the output check
        // would then differ.
        writeProgram ("C:/Program Files (x86)/Partiscope.exe", "decoy");
        writeProgram ("C:/Program Files (x86)/Partiscope 1/unins000.exe", "uninstaller");

        // A file the launcher cannot start: no program of this host, not executable.
        if (!c.errors.isEmpty())
            toHostPath ("C:/Program Files (x86)/Partiscope 1/unins000.exe").replaceWithText ("MZ not a program here");
        // The value under test is written only after the files exist, so the routine always finds
        // the uninstaller in place.
        putRegistryValue (RegistryHive::localMachine, legacyKey, c.value);

        // The host path is taken before the run so the link's existence can be checked afterwards.
        const auto link = toHostPath (getLegacyStartMenuLinkPath());

        if (c.linkPresent)
            link.create();

        RecordingWorker worker;
        removeLegacyInstallation (worker.context);

        EXPECT_EQ (worker.log, c.log) << c.name;
        // Every case expects one 2000 ms pause, including those in which nothing was logged or
        // run.
        EXPECT_EQ (worker.pauses, juce::Array<int>{ 2000 }) << c.name;
        EXPECT_EQ (worker.errors, c.errors) << c.name;

        // A case counts as run when it expects a log. It counts as started only if it also expects
        // no error. The failing case runs the command but produces no output.
        const auto ran = !c.log.isEmpty();
        const auto started = ran && c.errors.isEmpty();
        // Whether the value was quoted or used forward slashes, the command is the backslashed
        // path in quotes followed by /SILENT.
        EXPECT_EQ (worker.commands, ran ? juce::StringArray ("\"C:\\Program Files (x86)\\Partiscope 1\\unins000.exe\" /SILENT") : juce::StringArray()) << c.name;
        EXPECT_EQ (worker.output, started ? juce::StringArray ("uninstaller /SILENT") : juce::StringArray()) << c.name;
        // For example, "no value" with the link present gives ran false, so the link must survive.
        // Every case that ran expects the link gone.
        EXPECT_EQ (link.exists(), c.linkPresent && !ran) << c.name;
    }
}

TEST (LegacyProductRemoval, NeitherStartsNorDeletesAnythingThroughALinkAndReportsEachRefusal)
{
    // Everything outside the sandbox lives in a folder beside its root, removed afterwards.
    const auto parent = juce::File::createTempFile ("legacy-links");
    ASSERT_TRUE (parent.createDirectory().wasOk());
    const auto outside = parent.getChildFile ("outside");

    struct Case
    {
        const char* name;
        const char* linkedPath; // a link to the folder or file "outside"
        bool outsideIsFolder;
        juce::StringArray log;
        juce::StringArray errorStarts;
    };

    // Only the start of each message is compared, because what follows "leads through " names the
    // link that was found.
    const juce::String uninstallerRefused ("Error removing legacy Partiscope 1.3.9.\nSystem message: The path C:\\Program Files (x86)\\Partiscope 1\\unins000.exe leads through ");
    const juce::String entryRefused ("Error removing legacy Partiscope 1.3.9 Start Menu entry.\nSystem message: The path C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Partiscope.lnk leads through ");

    // A refused uninstaller still lets the Start Menu entry be removed. A refused entry does not
    // stop the uninstaller from running first.
    const Case cases[] = {
        { "the uninstaller's folder is a link", "C:/Program Files (x86)/Partiscope 1", true, { "Removing legacy Partiscope 1.3.9...", "Error removing legacy Partiscope 1.3.9.", "Removing legacy Partiscope 1.3.9 Start Menu entry...", "Success removing legacy Partiscope 1.3.9 Start Menu entry." }, { uninstallerRefused } },
        { "the uninstaller is a link", "C:/Program Files (x86)/Partiscope 1/unins000.exe", false, { "Removing legacy Partiscope 1.3.9...", "Error removing legacy Partiscope 1.3.9.", "Removing legacy Partiscope 1.3.9 Start Menu entry...", "Success removing legacy Partiscope 1.3.9 Start Menu entry." }, { uninstallerRefused } },
        { "the Start Menu's programs folder is a link", "C:/ProgramData/Microsoft/Windows/Start Menu/Programs", true, { "Removing legacy Partiscope 1.3.9...", "Success removing legacy Partiscope 1.3.9.", "Removing legacy Partiscope 1.3.9 Start Menu entry...", "Error removing legacy Partiscope 1.3.9 Start Menu entry." }, { entryRefused } },
    };

    for (const auto& c : cases)
    {
        ScopedSandbox sandbox (parent);
        writeProgram ("C:/Program Files (x86)/Partiscope 1/unins000.exe", "uninstaller");
        toHostPath (getLegacyStartMenuLinkPath()).create();
        putRegistryValue (RegistryHive::localMachine, legacyKey, { "UninstallString", RegistryValueType::string, "\"C:\\Program Files (x86)\\Partiscope 1\\unins000.exe\"" });

        // What is found outside: a program that leaves a mark when it runs, and an old link.
        ASSERT_TRUE (outside.createDirectory().wasOk());
        // If the program outside ever runs, its script creates this file.
        const auto mark = outside.getChildFile ("ran");
        const auto outsideProgram = outside.getChildFile ("unins000.exe");
        // Written as 8-bit text with no byte-order header and "\n" line ends, so the shebang line
        // stays valid for the host shell.
        outsideProgram.replaceWithText ("#!/bin/sh\ntouch '" + mark.getFullPathName() + "'\n", false, false, "\n");
        outsideProgram.setExecutePermission (true);
        const auto outsideEntry = outside.getChildFile ("Partiscope.lnk");
        outsideEntry.create();

        const auto linked = toHostPath (c.linkedPath);
        // The real file or folder is removed so the link can take its name.
        ASSERT_TRUE (linked.deleteRecursively());
        // The link is created at the linked path and points at the outside folder or program. It
        // must not replace an existing file.
        ASSERT_TRUE ((c.outsideIsFolder ? outside : outsideProgram).createSymbolicLink (linked, false)) << c.name;

        RecordingWorker worker;
        removeLegacyInstallation (worker.context);

        // Joined into one string so a mismatch prints as a readable block.
        EXPECT_EQ (worker.log.joinIntoString ("\n"), c.log.joinIntoString ("\n")) << c.name;
        // The actual errors are streamed with the failure, so a count mismatch shows what was
        // reported.
        EXPECT_EQ (worker.errors.size(), c.errorStarts.size()) << c.name << ": " << worker.errors.joinIntoString ("\n");

        // Bounded by the smaller count, so a size mismatch already reported above does not index
        // past either array.
        for (int i = 0; i < juce::jmin (worker.errors.size(), c.errorStarts.size()); ++i)
            EXPECT_TRUE (worker.errors[i].startsWith (c.errorStarts[i])) << c.name << ": " << worker.errors[i];

        EXPECT_FALSE (mark.exists()) << c.name << ": the program outside ran";
        EXPECT_TRUE (outsideEntry.existsAsFile()) << c.name << ": the link outside was deleted";
        EXPECT_EQ (worker.pauses, juce::Array<int>{ 2000 }) << c.name;

        // Removed each time so the next case starts with a new program and entry and no mark.
        outside.deleteRecursively();
    }

    // Removes both the outside folder and every sandbox made in the parent.
    parent.deleteRecursively();
}

TEST (PresetAssociation, RegistersTheTypeWithAQuotedOpenCommand)
{
    ScopedSandbox sandbox;
    RecordingWorker worker;

    registerPresetAssociation (worker.context, "C:\\Program Files\\Partiscope\\Partiscope.exe");

    // Returns the default value only when the key holds exactly one value and that value is
    // unnamed. An extra value or a missing key gives "<missing>".
    const auto defaultValue = [] (const juce::String& key)
    {
        const auto values = getRegistryValues (RegistryHive::currentUser, "Software\\Classes\\" + key);
        return values.size() == 1 && values[0].name.isEmpty() ? values[0].data.toString() : juce::String ("<missing>");
    };

    EXPECT_EQ (defaultValue (".ptpreset"), "ptpreset");
    EXPECT_EQ (defaultValue ("ptpreset"), "Partiscope Preset File");
    // Both the program path and the %1 argument are quoted, so paths with blanks stay single
    // arguments.
    EXPECT_EQ (defaultValue ("ptpreset\\shell\\open\\command"), "\"C:\\Program Files\\Partiscope\\Partiscope.exe\" \"%1\"");

    EXPECT_EQ (worker.log, juce::StringArray ({ "Registering .ptpreset file association...", "Success registering .ptpreset file association." }));
    // One 1000 ms pause on success, compared with 1000 then 1500 ms when a key cannot be created.
    EXPECT_EQ (worker.pauses, juce::Array<int>{ 1000 });
    EXPECT_TRUE (worker.errors.isEmpty());
}

TEST (PresetAssociation, FailureIsRecordedLoggedAndWaitedFor)
{
    // Failing the first key and failing the last key must both yield the same single error.
    const juce::String failures[] = { "Software\\Classes\\.ptpreset", "Software\\Classes\\ptpreset\\shell\\open\\command" };

    for (const auto& key : failures)
    {
        ScopedSandbox sandbox;
        // Makes creation of the given key fail in the sandboxed registry.
        failCreateRegistryKey (RegistryHive::currentUser, key);
        RecordingWorker worker;

        registerPresetAssociation (worker.context, "C:\\Partiscope.exe");

        const juce::String error ("Error registering .ptpreset file association");
        EXPECT_EQ (worker.errors, juce::StringArray (error)) << key;
        const juce::StringArray expectedLog{ "Registering .ptpreset file association...", error };
        EXPECT_EQ (worker.log, expectedLog) << key;
        // On failure the log ends with the error text itself, and a second pause of 1500 ms
        // follows the first.
        EXPECT_EQ (worker.pauses, juce::Array<int> ({ 1000, 1500 })) << key;
    }
}

TEST (PresetAssociation, AnEmptyProgramPathIsAnErrorAndRegistersNothing)
{
    ScopedSandbox sandbox;
    RecordingWorker worker;

    registerPresetAssociation (worker.context, "");

    EXPECT_EQ (worker.errors, juce::StringArray ("Error registering .ptpreset file association"));
    // The open command key must not exist afterwards, so an empty path writes no command.
    EXPECT_FALSE (registryKeyExists (RegistryHive::currentUser, "Software\\Classes\\ptpreset\\shell\\open\\command"));
}
