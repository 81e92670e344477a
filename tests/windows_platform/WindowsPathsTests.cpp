/*
 * Checks the mapping between Windows paths and host files. toHostPath places drive C paths under
 * the sandbox root's "C" folder and returns an empty File for anything else. toWindowsPath
 * reverses the mapping, but only for files inside that drive. Known folders, the program's own
 * executable and the administrator check answer from the sandbox and the environment, and test
 * hooks switch each of them to its failure case.
 */
#include "WindowsPlatform.h"
#include "WindowsPlatformTestHooks.h"

#include <gtest/gtest.h>

using namespace WindowsPlatform;

namespace
{
class WindowsPathsTest : public ::testing::Test
{
protected:
    TestHooks::ScopedSandbox sandbox;
};
} // namespace

TEST_F (WindowsPathsTest, FreshSandboxIsLaidOutAsAFreshMachine)
{
    auto drive = sandbox.getDrive();
    EXPECT_TRUE (drive.getChildFile ("Program Files").isDirectory());
    EXPECT_TRUE (drive.getChildFile ("ProgramData/Microsoft/Windows/Start Menu/Programs").isDirectory());
    // The user AppData folder already exists in a new sandbox, not only the drive's top-level
    // folders.
    EXPECT_TRUE (toHostPath (getKnownFolderPath (KnownFolder::userAppData)).isDirectory());
    EXPECT_EQ (getSandboxRoot(), sandbox.getRoot());
}

TEST_F (WindowsPathsTest, DefaultRootIsInTheUsersLocalShareFolder)
{
    auto home = juce::File::createTempFile ("home");
    {
        // HOME points at a temporary path and the root override variable is unset (nullptr), so
        // the root falls back to HOME/.local/share/quorvane-windows.
        TestHooks::ScopedEnvironmentVariable homeVariable ("HOME", home.getFullPathName().toRawUTF8());
        TestHooks::ScopedEnvironmentVariable rootVariable ("QUORVANE_WINDOWS_ROOT", nullptr);
        EXPECT_EQ (getSandboxRoot(), home.getChildFile (".local/share/quorvane-windows"));
        // Asking for the root also lays out the drive folders under it.
        EXPECT_TRUE (home.getChildFile (".local/share/quorvane-windows/C/Program Files").isDirectory());
    }
    // The scoped variables are restored when the inner block ends, before the temporary home is
    // removed.
    home.deleteRecursively();
}

TEST_F (WindowsPathsTest, WindowsPathsMapIntoTheSandboxAndNothingElseDoes)
{
    struct Case
    {
        const char* windowsPath;
        const char* hostPathBelowRoot; // nullptr: refused
    };

    // Separators, a trailing separator, the drive letter's case, and "." and ".." are all
    // normalised. Climbing above the drive, as in C:/a/../../etc/passwd, is refused rather than
    // clamped. UNC paths, relative paths, drive-relative paths such as C:relative, and a leading
    // "~" are refused. A "~" anywhere else is an ordinary name.
    const Case cases[] = {
        { "C:\\Program Files\\Quorvane", "C/Program Files/Quorvane" },
        { "C:/Program Files/Quorvane/", "C/Program Files/Quorvane" },
        { "c:/ProgramData", "C/ProgramData" },
        { "C:\\", "C" },
        { "C:", "C" },
        { "C:/a/./b/../c", "C/a/c" },
        { "C:/..", nullptr },
        { "C:/a/../../etc/passwd", nullptr },
        { "/Quorvane/Quorvane Hub", nullptr },
        { "/etc/passwd", nullptr },
        { "\\\\server\\share\\file", nullptr },
        { "Quorvane\\Hub.exe", nullptr },
        { "C:relative", nullptr },
        { "", nullptr },
        { "~/secret", nullptr },
        { "C:/~/x", "C/~/x" },
        { "C:/~root/x", "C/~root/x" },
        { "C:/a/~/b", "C/a/~/b" },
        { "C:\\~", "C/~" },
    };

    for (auto& c : cases)
    {
        auto host = toHostPath (c.windowsPath);
        if (c.hostPathBelowRoot == nullptr)
            EXPECT_EQ (host, juce::File()) << c.windowsPath;
        else
            EXPECT_EQ (host, sandbox.getRoot().getChildFile (c.hostPathBelowRoot)) << c.windowsPath;
    }
}

TEST_F (WindowsPathsTest, HostFilesInsideTheDrivesConvertBackToWindowsForm)
{
    EXPECT_EQ (toWindowsPath (sandbox.getRoot().getChildFile ("C/Program Files/Quorvane/Quorvane Hub.exe")),
               "C:\\Program Files\\Quorvane\\Quorvane Hub.exe");
    EXPECT_EQ (toWindowsPath (sandbox.getDrive()), "C:\\");
    EXPECT_EQ (toWindowsPath (toHostPath ("C:/ProgramData/Quorvane")), "C:\\ProgramData\\Quorvane");
    // The registry file and the root itself lie outside the drive, so they have no Windows form
    // and give empty text.
    EXPECT_EQ (toWindowsPath (sandbox.getRoot().getChildFile ("registry/HKLM.json")), "");
    EXPECT_EQ (toWindowsPath (sandbox.getRoot()), "");
    EXPECT_EQ (toWindowsPath (juce::File ("/etc/passwd")), "");
    // A sibling folder whose name starts with the root's name is not taken as inside the drive, so
    // the match is on whole path parts, not on a text prefix.
    EXPECT_EQ (toWindowsPath (juce::File (sandbox.getRoot().getFullPathName() + "-other/C/x")), "");
}

TEST_F (WindowsPathsTest, KnownFoldersAndTheirFailureSwitch)
{
    EXPECT_EQ (getKnownFolderPath (KnownFolder::commonAppData), "C:\\ProgramData");
    auto user = getKnownFolderPath (KnownFolder::userAppData);
    // Only the start and end are fixed; the user name in between is not checked.
    EXPECT_TRUE (user.startsWith ("C:\\Users\\")) << user;
    EXPECT_TRUE (user.endsWith ("\\AppData\\Roaming")) << user;

    // With the switch on, both known folders come back empty until clearFailures turns it off.
    TestHooks::setKnownFoldersFail (true);
    EXPECT_EQ (getKnownFolderPath (KnownFolder::commonAppData), "");
    EXPECT_EQ (getKnownFolderPath (KnownFolder::userAppData), "");

    TestHooks::clearFailures();
    EXPECT_EQ (getKnownFolderPath (KnownFolder::commonAppData), "C:\\ProgramData");
}

TEST_F (WindowsPathsTest, OwnExecutableAndItsUnreadableSwitch)
{
    EXPECT_EQ (getOwnExecutableFile(), juce::File::getSpecialLocation (juce::File::currentExecutableFile));
    TestHooks::setOwnExecutableUnreadable (true);
    EXPECT_EQ (getOwnExecutableFile(), juce::File());
}

// The variable set to "1" or "0" decides the answer; when it is unset, the answer is whether the
// effective user id is 0.
TEST_F (WindowsPathsTest, AdministratorCheckFollowsTheEnvironmentOrTheUserId)
{
    {
        TestHooks::ScopedEnvironmentVariable admin ("QUORVANE_WINDOWS_ADMIN", "1");
        EXPECT_TRUE (isUserAdmin());
    }
    {
        TestHooks::ScopedEnvironmentVariable admin ("QUORVANE_WINDOWS_ADMIN", "0");
        EXPECT_FALSE (isUserAdmin());
    }
    {
        TestHooks::ScopedEnvironmentVariable admin ("QUORVANE_WINDOWS_ADMIN", nullptr);
        EXPECT_EQ (isUserAdmin(), geteuid() == 0);
    }
}
