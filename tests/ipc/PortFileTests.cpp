// The hub's port file on a disk or in a folder that gets in the way: a port that cannot be
// written at first is written once it can be, and a link in place of the file is never
// followed.

#include "QuorvaneIpcServerFile.h"
#include "RawPeer.h"
#include "TestSupport.h"
#include "ZepIPCConnectionServer.h"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <unistd.h>

using ipctest::portFileText;

namespace
{
/** Takes what the process writes to standard error while it lives. Through a pipe, which,
    unlike a file, a file-size limit does not stop. */
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        if (pipe (fds) == 0)
        {
            savedStandardError = dup (STDERR_FILENO);
            dup2 (fds[1], STDERR_FILENO);
        }
    }

    ~StandardErrorCapture() { finish(); }

    /** Ends the capture and returns what was written. */
    juce::String finish()
    {
        if (savedStandardError >= 0)
        {
            std::cerr.flush();
            dup2 (savedStandardError, STDERR_FILENO);
            close (savedStandardError);
            close (fds[1]);
            savedStandardError = -1;

            char buffer[4096];
            for (auto n = read (fds[0], buffer, sizeof (buffer)); n > 0; n = read (fds[0], buffer, sizeof (buffer)))
                captured += juce::String::fromUTF8 (buffer, (int) n);

            close (fds[0]);
        }

        return captured;
    }

private:
    int fds[2] = { -1, -1 };
    int savedStandardError = -1;
    juce::String captured;
};
} // namespace

TEST (PortFile, APortThatCannotBeWrittenAtFirstIsPublishedOnceTheDiskTakesIt)
{
    quorvanetest::TempHome home;
    const auto portFile = home.getAppDataFolder().getChildFile ("Quorvane/Quorvane Hub/ipcserver");

    StandardErrorCapture standardError;
    std::optional<quorvanetest::ScopedFileSizeLimit> fullDisk;
    fullDisk.emplace (0);
    ASSERT_TRUE (fullDisk->applied);

    ZepIPC::ConnectionServer server (portFile);
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                    { return server.getBoundPort() > 0; }));
    const auto holdsThePort = [&]
    { return portFile.loadFileAsString() == portFileText (server.getBoundPort()); };

    EXPECT_FALSE (quorvanetest::runMessageLoopUntil (holdsThePort, 300)) << "nothing can be written yet";

    fullDisk.reset();
    EXPECT_TRUE (quorvanetest::runMessageLoopUntil (holdsThePort, 5000)) << "published once the disk has room again";

    const auto errors = standardError.finish();
    EXPECT_TRUE (errors.contains (portFile.getFullPathName() + ": cannot be written")) << errors;
}

// Published again where the settings now are (a volume mounted on their folder): a file that
// cannot be written then is written once it can be, as the report says.
TEST (PortFile, APortPublishedAgainThatCannotBeWrittenIsWrittenOnceTheDiskTakesIt)
{
    quorvanetest::TempHome home;
    const auto portFile = home.getAppDataFolder().getChildFile ("Quorvane/Quorvane Hub/ipcserver");

    ZepIPC::ConnectionServer server (portFile);
    const auto holdsThePort = [&]
    { return server.getBoundPort() > 0 && portFile.loadFileAsString() == portFileText (server.getBoundPort()); };
    ASSERT_TRUE (quorvanetest::runMessageLoopUntil (holdsThePort));
    ASSERT_TRUE (ZepIPC::ConnectionServer::writePortFile (portFile, -1)) << "what a volume mounted now would hold";

    StandardErrorCapture standardError;
    std::optional<quorvanetest::ScopedFileSizeLimit> fullDisk;
    fullDisk.emplace (0);
    ASSERT_TRUE (fullDisk->applied);

    server.publishAgain();
    EXPECT_FALSE (quorvanetest::runMessageLoopUntil (holdsThePort, 300)) << "nothing can be written yet";

    fullDisk.reset();
    EXPECT_TRUE (quorvanetest::runMessageLoopUntil (holdsThePort, 5000)) << "published once the disk has room again";

    const auto errors = standardError.finish();
    EXPECT_TRUE (errors.contains (portFile.getFullPathName() + ": cannot be written")) << errors;
}

TEST (PortFile, ALinkInPlaceOfThePortFileIsReplacedAndNeverFollowed)
{
    quorvanetest::TempHome home;
    const auto folder = home.getAppDataFolder().getChildFile ("Quorvane/Quorvane Hub");
    const auto target = home.getHome().getChildFile ("elsewhere/target");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (target.getParentDirectory().createDirectory());

    struct Case
    {
        const char* name;
        bool targetExists;
    };

    for (const auto& c : { Case{ "dangling link", false }, Case{ "link to a file", true } })
    {
        SCOPED_TRACE (c.name);
        target.deleteFile();

        if (c.targetExists)
        {
            ASSERT_TRUE (target.replaceWithText ("not the hub's"));
        }

        ASSERT_TRUE (target.createSymbolicLink (folder.getChildFile ("ipcserver"), true));

        const auto portFile = Quorvane::quorvaneIpcServerFile ("Quorvane");
        EXPECT_FALSE (portFile.isSymbolicLink());
        EXPECT_TRUE (portFile.existsAsFile());

        {
            ZepIPC::ConnectionServer server (portFile);
            EXPECT_TRUE (quorvanetest::runMessageLoopUntil ([&]
                                                            { return server.getBoundPort() > 0 && portFile.loadFileAsString() == portFileText (server.getBoundPort()); }));
        }

        EXPECT_EQ (target.existsAsFile(), c.targetExists) << "nothing created at the link's target";
        if (c.targetExists)
        {
            EXPECT_EQ (target.loadFileAsString(), "not the hub's");
        }

        portFile.deleteFile();
    }
}
