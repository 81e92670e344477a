// The elevated relaunch: requests are recorded in the sandbox, the outcome comes from
// $QUORVANE_WINDOWS_RUNAS.

#include "WindowsPlatform.h"
#include "internal/SandboxTables.h"

#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace WindowsPlatform
{

namespace
{
    constexpr int errorFileNotFound = 2;

    juce::File getRequestsFile()
    {
        return Internal::getSandboxFile ("shell-execute.json");
    }

    /** Adds the request to the record of requests; fails, naming the file, when it cannot. */
    juce::Result recordRequest (const ShellExecuteRequest& request)
    {
        return Internal::changeTable (getRequestsFile(), juce::Array<juce::var>(), [&request] (juce::var& requests)
                                      {
                                          auto* record = new juce::DynamicObject();
                                          record->setProperty ("verb", request.verb);
                                          record->setProperty ("file", request.file.getFullPathName());
                                          record->setProperty ("parameters", request.parameters);
                                          record->setProperty ("showCommand", request.showCommand);
                                          requests.append (juce::var (record));
                                          return juce::Result::ok(); });
    }

    /** Starts the program detached (it outlives us and is never waited for), counting as
        administrator. Everything the child needs is prepared before fork. */
    bool startDetachedAsAdministrator (const juce::File& program, const juce::StringArray& arguments)
    {
        std::vector<std::string> argumentTexts{ program.getFullPathName().toStdString() };
        for (auto& argument : arguments)
            argumentTexts.push_back (argument.toStdString());

        std::vector<std::string> environmentTexts;
        for (auto** entry = environ; *entry != nullptr; ++entry)
            if (!juce::String (*entry).startsWith ("QUORVANE_WINDOWS_ADMIN="))
                environmentTexts.emplace_back (*entry);

        environmentTexts.emplace_back ("QUORVANE_WINDOWS_ADMIN=1");

        std::vector<char*> argv, envp;
        for (auto& text : argumentTexts)
            argv.push_back (text.data());
        for (auto& text : environmentTexts)
            envp.push_back (text.data());
        argv.push_back (nullptr);
        envp.push_back (nullptr);

        auto child = fork();
        if (child < 0)
            return false;

        if (child == 0)
        {
            if (fork() == 0)
            {
                setsid();
                execve (argv[0], argv.data(), envp.data());
            }
            _exit (0);
        }

        int status = 0;
        waitpid (child, &status, 0);
        return true;
    }
} // namespace

ShellExecuteResult shellExecute (const ShellExecuteRequest& request)
{
    // Every request is on record: one that cannot be recorded is not made.
    if (recordRequest (request).failed())
        return { false, errorAccessDenied };

    auto outcome = juce::SystemStats::getEnvironmentVariable ("QUORVANE_WINDOWS_RUNAS", {});

    if (outcome == "cancel")
        return { false, errorCancelled };

    if (outcome != "ok")
        return { false, errorAccessDenied };

    if (!request.file.existsAsFile())
        return { false, errorFileNotFound };

    if (!startDetachedAsAdministrator (request.file, splitCommandLineArguments (request.parameters)))
        return { false, errorAccessDenied };

    return { true, 0 };
}

} // namespace WindowsPlatform
