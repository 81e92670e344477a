/*
 * Opens a document by spawning the opener program on it, unless a test recorder is active, in
 * which case the request is only recorded. openWithAssociatedProgram checks the recorder first,
 * then passes the full path to startOpener, which spawns the child with its standard streams on
 * /dev/null and leaves a detached thread to reap it.
 */
#include "DocumentOpener.h"
#include "DocumentOpenerInternal.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace DocumentOpener
{
namespace Internal
{
    RecorderState& getRecorderState()
    {
        // One function-local static, shared by this file and the test hooks; every access to its
        // fields takes its lock.
        static RecorderState state;
        return state;
    }

    static bool recordIfTesting (const juce::File& document)
    {
        auto& state = getRecorderState();
        const std::lock_guard<std::mutex> guard (state.lock);

        if (!state.active)
            return false;

        // A path that is not an existing regular file, such as a directory or a missing file, is
        // recorded with size -1.
        state.requests.push_back ({ document, document.existsAsFile() ? document.getSize() : -1 });
        return true;
    }

    // The opener runs detached from us: its output goes nowhere and a waiting thread reaps it,
    // so no finished opener lingers as a zombie.
    static void startOpener (const juce::String& path)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

        const juce::String program (openerProgram);
        // argv[0] is the program name and argv[1] the path; program and path outlive the spawn
        // call, so these raw pointers stay valid.
        char* arguments[] = { const_cast<char*> (program.toRawUTF8()), const_cast<char*> (path.toRawUTF8()), nullptr };

        pid_t child = 0;
        const auto started = posix_spawnp (&child, program.toRawUTF8(), &actions, nullptr, arguments, environ) == 0;
        posix_spawn_file_actions_destroy (&actions);

        // When spawning fails nothing is reported and no reaper thread is started.
        if (started)
            std::thread ([child]
                         {
                             int status = 0;
                             waitpid (child, &status, 0); })
                .detach();
    }
} // namespace Internal

void openWithAssociatedProgram (const juce::File& document)
{
    // The recorder is checked before the empty-path test, so even a request for an empty File is
    // recorded.
    if (Internal::recordIfTesting (document))
        return;

    const auto path = document.getFullPathName();

    if (path.isEmpty())
        return;

    Internal::startOpener (path);
}

} // namespace DocumentOpener
