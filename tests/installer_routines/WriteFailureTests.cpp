// Files the installation writes, under a file-size limit: each step runs in a child process with
// RLIMIT_FSIZE set and SIGXFSZ ignored, so a write past the limit fails with EFBIG as it would
// on a full disk, and the test reads what the step reported and left on the sandbox's drive.

#include "PayloadTestSupport.h"
#include "installer/routines/UninstallRegistryEntry.h"
#include "installer/routines/UninstallScript.h"

#include "WindowsPlatformTestHooks.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace payloadtest;
using WindowsPlatform::toHostPath;

namespace
{
/** Runs step in a forked child whose files may grow to limitBytes at most, and returns the
    text the step returns (or a note that the child did not end normally). */
std::string runWithFileSizeLimit (rlim_t limitBytes, const std::function<std::string()>& step)
{
    int fds[2];
    if (pipe (fds) != 0)
        return "no pipe";

    const auto child = fork();

    if (child == 0)
    {
        close (fds[0]);
        signal (SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit (RLIMIT_FSIZE, &limit);
        limit.rlim_cur = limitBytes;
        setrlimit (RLIMIT_FSIZE, &limit);

        const auto report = step();
        const auto written = write (fds[1], report.data(), report.size());
        _exit (written == (ssize_t) report.size() ? 0 : 1);
    }

    close (fds[1]);
    std::string report;
    char buffer[1024];

    for (ssize_t n; (n = read (fds[0], buffer, sizeof (buffer))) > 0;)
        report.append (buffer, (size_t) n);

    close (fds[0]);
    int status = 0;
    waitpid (child, &status, 0);
    return WIFEXITED (status) && WEXITSTATUS (status) == 0 ? report : "the child did not end normally: " + report;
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
