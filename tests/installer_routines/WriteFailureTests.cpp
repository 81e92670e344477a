// Files the installation writes, under a file-size limit and on a full disk: each step runs in a
// child process, either with RLIMIT_FSIZE set and SIGXFSZ ignored, so a write past the limit is
// cut short and then fails with EFBIG, or with a small tmpfs filled to its last byte mounted
// over the sandbox in a mount namespace of the child's own; the test reads what the step
// reported and left.

#include "ForkedStep.h"
#include "PayloadTestSupport.h"
#include "installer/routines/InstallLocationStore.h"
#include "installer/routines/StartMenuShortcut.h"
#include "installer/routines/UninstallRegistryEntry.h"
#include "installer/routines/UninstallScript.h"

#include "WindowsPlatformTestHooks.h"

#include <map>

using namespace payloadtest;
using WindowsPlatform::toHostPath;

namespace
{
/** Runs step in a forked child whose files may grow to limitBytes at most, and returns the
    text the step returns (or a note that the child did not end normally). */
std::string runWithFileSizeLimit (rlim_t limitBytes, const std::function<std::string()>& step)
{
    return quorvanetest::runForkedStep ([&]
                                        {
        quorvanetest::limitFileSizeInChild (limitBytes);
        return step(); });
}

constexpr rlim_t limit = 16 * 1024;

/** Ends a part of a child's report. */
const juce::String sectionEnd ("\n--\n");

const juce::String partiscopeFolder ("C:/Program Files/Quorvane/Partiscope");

class WriteFailureTest : public ::testing::Test
{
protected:
    WindowsPlatform::TestHooks::ScopedSandbox sandbox;
};
} // namespace

TEST_F (WriteFailureTest, AnEntryCutShortIsAnErrorAndLeavesNoFile)
{
    // The uninstall script is asked for beside it: a file that failed asks for none.
    ManifestObject object;
    object.objectName = "Partiscope";
    object.objectPath = "Partiscope.exe";
    object.defaultInstallPath = partiscopeFolder;
    object.isMainApplication = true;
    object.createUninstallBatScript = true;

    const auto report = runWithFileSizeLimit (limit, [&]
                                              {
        RecordingContext recorder;
        const auto big = std::string (4 * limit, 'x');
        const auto result = extractPayload (makeZip ({ { "Partiscope.exe", big } }), { object }, "Partiscope", recorder.make());
        return (recorder.logLines.joinIntoString ("|") + sectionEnd + recorder.errors.joinIntoString ("|") + sectionEnd + result.uninstallerFile).toStdString(); });

    const juce::String failure ("The file C:\\Program Files\\Quorvane\\Partiscope\\Partiscope.exe could not be written whole (16384 of 65536 bytes); the disk may be full");
    const auto log = "Installing Partiscope.exe...|   >> error : " + failure;
    const auto error = "Error installing C:/Program Files/Quorvane/Partiscope.\nMake sure the file is not in use and run the installer again.\nSystem message: " + failure;
    const juce::String uninstallScript; // none for a file that failed
    EXPECT_EQ (juce::String (report), log + sectionEnd + error + sectionEnd + uninstallScript);
    EXPECT_FALSE (toHostPath (partiscopeFolder + "/Partiscope.exe").exists()) << "no half-written program is left";
}

TEST_F (WriteFailureTest, AScriptCutShortIsAnErrorAndNoScriptIsLeft)
{
    const auto script = toHostPath (partiscopeFolder + "/Uninstall Partiscope.bat");
    ASSERT_TRUE (script.getParentDirectory().createDirectory());

    UninstallScriptContents contents;
    contents.appName = "Partiscope";
    contents.keyPath = getUninstallKeyPath ("7C4E1D2A-5B6F-4A3C-9D8E-0F1A2B3C4D5E");

    for (int i = 0; i < 200; ++i)
        contents.files.add (partiscopeFolder + "/Tool " + juce::String (i) + ".exe");

    ASSERT_TRUE (writeUninstallScript (script, contents).wasOk()) << "an earlier script, written whole";
    ASSERT_GT (script.getSize(), (juce::int64) limit);

    const auto report = runWithFileSizeLimit (limit, [&]
                                              { return writeUninstallScript (script, contents).getErrorMessage().toStdString(); });

    EXPECT_EQ (report, "The uninstall script could not be written whole: C:\\Program Files\\Quorvane\\Partiscope\\Uninstall Partiscope.bat");
    EXPECT_FALSE (script.exists()) << "neither the cut script nor the earlier one is left to register";
    EXPECT_EQ (script.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, "*"), 0);
    EXPECT_EQ (script.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*"), 0) << "no temporary file either";
}

TEST_F (WriteFailureTest, AnIconCutShortIsAnErrorAndLeavesNoFile)
{
    const auto folder = toHostPath (partiscopeFolder);
    ASSERT_TRUE (folder.createDirectory());
    const juce::MemoryBlock icon (4 * limit, true);

    UninstallEntry entry;
    entry.displayName = "Partiscope";
    entry.appUuid = "7C4E1D2A-5B6F-4A3C-9D8E-0F1A2B3C4D5E";
    entry.installLocation = folder;
    entry.uninstallerPath = partiscopeFolder + "/Uninstall Partiscope.bat";
    entry.iconData = icon.getData();
    entry.iconSize = (int) icon.getSize();

    const auto report = runWithFileSizeLimit (limit, [&]
                                              {
        juce::StringArray errors;
        const auto written = writeUninstallRegistryEntry (entry, [&] (const juce::String& text) { errors.add (text); });
        return (juce::String (written ? "written" : "failed") + "|" + errors.joinIntoString ("|")).toStdString(); });

    EXPECT_EQ (report, "failed|The icon file C:\\Program Files\\Quorvane\\Partiscope\\icon.ico could not be written whole");
    EXPECT_FALSE (folder.getChildFile ("icon.ico").exists());
}

namespace
{
/** Every file below folder (but the disk's filler) with its contents. */
std::map<juce::String, juce::MemoryBlock> snapshot (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> files;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        if (entry.getFile().getFileName() != "filler")
            entry.getFile().loadFileAsData (files[entry.getFile().getRelativePathFrom (folder)]);

    return files;
}

/** What changed between two snapshots, one "changed/new/gone <file>" per line; "" for nothing. */
juce::String changesBetween (const std::map<juce::String, juce::MemoryBlock>& before, const std::map<juce::String, juce::MemoryBlock>& after)
{
    juce::StringArray changes;

    for (const auto& [name, contents] : after)
    {
        if (before.count (name) == 0)
            changes.add ("new " + name + " (" + juce::String ((int) contents.getSize()) + " bytes)");
        else if (before.at (name) != contents)
            changes.add ("changed " + name);
    }

    for (const auto& [name, contents] : before)
        if (after.count (name) == 0)
            changes.add ("gone " + name);

    return changes.joinIntoString ("\n");
}

/** What a step reports: whether it went through and the errors it gave. */
struct StepOutcome
{
    bool written = false;
    juce::String error;
};

/** A write of the installation or of the stand-in that a full or limited disk must fail
    whole: the step fails with an error naming the file, and every file stays as it was. */
struct CheckedWriteCase
{
    const char* name;
    std::function<void()> prepare; // the machine as an earlier installation left it
    std::function<StepOutcome()> step;
    const char* namedInError; // part of the error; null where the step gives no text
    const char* changes = ""; // what the step removes on purpose when it fails
};

const juce::String hubFolder ("C:/Program Files/Quorvane/Quorvane Hub");

void makeFile (const juce::String& windowsPath, const juce::String& text)
{
    const auto file = toHostPath (windowsPath);
    file.getParentDirectory().createDirectory();
    file.replaceWithText (text);
}

std::vector<CheckedWriteCase> checkedWriteCases()
{
    using namespace WindowsPlatform;

    return {
        { "the machine hive",
          []
          {
              // A machine with a dozen products registered.
              for (int i = 0; i < 12; ++i)
                  TestHooks::putRegistryValue (RegistryHive::localMachine, "SOFTWARE\\Vendor " + juce::String (i) + "\\Product", { "DisplayName", TestHooks::RegistryValueType::string, "Product " + juce::String (i) });
          },
          []
          { return StepOutcome{ addToFolderRecord ("7C4E1D2A-5B6F-4A3C-9D8E-0F1A2B3C4D5E", { "C:\\Program Files\\Quorvane\\Partiscope" }), getLastErrorText() }; },
          "registry/HKLM.json" },
        { "the attributes table",
          []
          {
              makeFile (partiscopeFolder + "/old.ico", "old icon");
              makeFile (partiscopeFolder + "/icon.ico", "icon");
              setFileAttributes (toHostPath (partiscopeFolder + "/old.ico"), fileAttributeHidden);
          },
          []
          { return StepOutcome{ setFileAttributes (toHostPath (partiscopeFolder + "/icon.ico"), fileAttributeHidden), getLastErrorText() }; },
          "attributes.json" },
        { "the Start Menu shortcut",
          []
          { makeFile (hubFolder + "/Quorvane Hub.exe", "program"); },
          []
          {
              juce::StringArray errors;
              InstallerRoutineContext worker;
              worker.recordError = [&errors] (const juce::String& text)
              { errors.add (text); };
              const auto added = addStartMenuShortcut (toHostPath (hubFolder + "/Quorvane Hub.exe"), worker);
              return StepOutcome{ added, errors.joinIntoString ("|") };
          },
          "Quorvane/Quorvane Hub.lnk" },
        { "the install-location store",
          []
          {
              getLocationsFile();
              setInstallLocation ({ "Partiscope 2 Lite" }, "C:\\Program Files\\Quorvane\\Partiscope 2 Lite\\Partiscope 2 Lite.exe");
          },
          []
          { return StepOutcome{ setInstallLocation ({ "Partiscope" }, "C:\\Program Files\\Quorvane\\Partiscope\\Partiscope.exe"), {} }; },
          nullptr },
        { "the uninstall script",
          []
          { makeFile (partiscopeFolder + "/Uninstall Partiscope.bat", "an earlier script"); },
          []
          {
              UninstallScriptContents contents;
              contents.appName = "Partiscope";
              contents.keyPath = getUninstallKeyPath ("7C4E1D2A-5B6F-4A3C-9D8E-0F1A2B3C4D5E");
              const auto result = writeUninstallScript (toHostPath (partiscopeFolder + "/Uninstall Partiscope.bat"), contents);
              return StepOutcome{ result.wasOk(), result.getErrorMessage() };
          },
          "Uninstall Partiscope.bat",
          // An earlier script no longer matches what is installed: it is never left to register.
          "gone C/Program Files/Quorvane/Partiscope/Uninstall Partiscope.bat" },
    };
}

/** The report of one case run in a child: "written" or "failed", the error, and what changed.
    makeDisk runs before the case prepares the machine ("" or why the disk cannot be made),
    breakDisk after it. */
std::string runCase (const CheckedWriteCase& c, const std::function<std::string()>& makeDisk, const std::function<void()>& breakDisk)
{
    if (auto refusal = makeDisk(); !refusal.empty())
        return refusal;

    const auto root = WindowsPlatform::getSandboxRoot(); // a disk mounted over the root is laid out afresh
    c.prepare();
    const auto before = snapshot (root);
    breakDisk();
    const auto outcome = c.step();

    return (juce::String (outcome.written ? "written" : "failed") + sectionEnd + outcome.error + sectionEnd + changesBetween (before, snapshot (root))).toStdString();
}

void expectFailedWhole (const CheckedWriteCase& c, const std::string& report)
{
    juce::StringArray parts;
    for (auto rest = juce::String (report);; rest = rest.fromFirstOccurrenceOf (sectionEnd, false, false))
    {
        parts.add (rest.upToFirstOccurrenceOf (sectionEnd, false, false));

        if (!rest.contains (sectionEnd))
            break;
    }

    ASSERT_EQ (parts.size(), 3) << c.name << ": " << report;
    EXPECT_EQ (parts[0], "failed") << c.name << ": " << report;
    EXPECT_EQ (parts[2], c.changes) << c.name << ": every file stays as it was, nothing new is left";

    if (c.namedInError != nullptr)
    {
        EXPECT_TRUE (parts[1].contains (c.namedInError)) << c.name << ": the error names the file: " << parts[1];
    }
}
} // namespace

TEST_F (WriteFailureTest, AWriteOnAFullDiskFailsWholeAndNamesTheFile)
{
    for (const auto& c : checkedWriteCases())
    {
        WindowsPlatform::TestHooks::ScopedSandbox own;
        const auto root = own.getRoot();
        const auto report = quorvanetest::runForkedStep ([&]
                                                         { return runCase (
                                                               c, [&]
                                                               { return quorvanetest::mountSmallDiskInChild (root, "64k"); },
                                                               [&]
                                                               { quorvanetest::fillDisk (root); }); });

        if (quorvanetest::skipsBecause (report))
            GTEST_SKIP() << report;

        expectFailedWhole (c, report);
    }
}

TEST_F (WriteFailureTest, AWriteCutShortFailsWholeAndNamesTheFile)
{
    // Every new file of the cases is longer than this.
    constexpr rlim_t cutAt = 64;

    for (const auto& c : checkedWriteCases())
    {
        WindowsPlatform::TestHooks::ScopedSandbox own;
        const auto report = quorvanetest::runForkedStep ([&]
                                                         { return runCase (
                                                               c, []
                                                               { return std::string(); },
                                                               []
                                                               { quorvanetest::limitFileSizeInChild (cutAt); }); });

        expectFailedWhole (c, report);
    }
}
