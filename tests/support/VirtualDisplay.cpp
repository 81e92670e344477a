/*
 * Runs an Xvfb server of this object's own for as long as it lives. The constructor starts the
 * server in a fresh temporary folder and points DISPLAY at it. The destructor puts the previous
 * DISPLAY back, ends and reaps the server, and deletes the folder. startServer spawns Xvfb with a
 * pipe on descriptor 3 for -displayfd and sends its stderr to xvfb.log in the folder, then reads
 * the display number back from the pipe.
 */
#include "VirtualDisplay.h"

#include "TestSupport.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace quorvanetest
{

VirtualDisplay::VirtualDisplay (const Options& options)
    : folder (makeOwnTempFolder ("quorvane-screen-"))
{
    // When DISPLAY was unset this is empty, and the destructor then sets DISPLAY to an empty
    // string rather than removing it.
    previousDisplay = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});

    // DISPLAY changes only when the server reported a number; otherwise the test keeps the outer
    // display and isRunning() stays false.
    if (const auto number = startServer (options); number.isNotEmpty())
        ::setenv ("DISPLAY", (":" + number).toRawUTF8(), 1);
}

VirtualDisplay::~VirtualDisplay()
{
    ::setenv ("DISPLAY", previousDisplay.toRawUTF8(), 1);

    // pid stays -1 when the spawn failed. waitpid makes sure the server has ended before its log
    // and screen file are deleted.
    if (pid > 0)
    {
        ::kill (pid, SIGTERM);
        ::waitpid (pid, nullptr, 0);
    }

    folder.deleteRecursively();
}

juce::String VirtualDisplay::getServerLog() const
{
    return folder.getChildFile ("xvfb.log").loadFileAsString();
}

juce::File VirtualDisplay::getScreenMemoryFile() const
{
    return folder.getChildFile ("Xvfb_screen0");
}

// Starts Xvfb, which picks a free display number itself and writes it to us once it accepts
// clients; returns that number, empty when the server did not start.
juce::String VirtualDisplay::startServer (const Options& options)
{
    int channel[2];

    if (::pipe (channel) != 0)
        return {};

    const auto logPath = folder.getChildFile ("xvfb.log").getFullPathName();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // In the child, the read end is closed, the write end becomes descriptor 3 (the one -displayfd
    // names), and stderr is truncated into the log.
    posix_spawn_file_actions_addclose (&actions, channel[0]);
    posix_spawn_file_actions_adddup2 (&actions, channel[1], 3);
    posix_spawn_file_actions_addopen (&actions, 2, logPath.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

    const auto screen = juce::String (options.size.x) + "x" + juce::String (options.size.y) + "x24";
    juce::StringArray arguments{ "Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp" };

    if (options.dotsPerInch > 0)
        arguments.addArray ({ "-dpi", juce::String (options.dotsPerInch) });

    if (options.keepsScreenInAFile)
        arguments.addArray ({ "-fbdir", folder.getFullPathName() });

    // Turning Composite off also drops the 32-bit visuals with alpha.
    if (!options.withVisualsWithAlpha)
        arguments.addArray ({ "-extension", "Composite" });

    std::vector<char*> argv;

    for (auto& argument : arguments)
        argv.push_back (const_cast<char*> (argument.toRawUTF8()));

    argv.push_back (nullptr);
    const auto spawned = posix_spawnp (&pid, "Xvfb", &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy (&actions);
    ::close (channel[1]);

    if (!spawned)
        pid = -1;

    // The number ends with a newline; the pipe closes without one when Xvfb fails.
    juce::String number;
    char c = 0;

    while (spawned && ::read (channel[0], &c, 1) == 1 && c != '\n')
        number += c;

    ::close (channel[0]);
    // For example, "5\n" gives "5"; a pipe that closes before any newline, or any non-digit, gives
    // empty.
    started = spawned && c == '\n' && number.containsOnly ("0123456789") && number.isNotEmpty();
    return started ? number : juce::String();
}

} // namespace quorvanetest
