/*
 * Test helpers that pump the JUCE message loop against a deadline, count substrings, make uniquely
 * named temporary folders, and swap process-wide state (HOME, any environment variable, the file
 * size limit and the SIGXFSZ handler) for the lifetime of a scoped object whose destructor puts
 * the earlier value back.
 */
#include "TestSupport.h"

#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quorvanetest
{

bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        // At the deadline the condition is checked once more, so one that turned true during the
        // last dispatch slice still counts as met; with timeoutMs 0 nothing is dispatched at all.
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return condition();

        // Dispatches in slices of 2 ms, so the condition is polled about that often.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }

    return true;
}

void runMessageLoopFor (int milliseconds)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + milliseconds;

    while (juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
}

int countOccurrences (const juce::String& text, const juce::String& part)
{
    int count = 0;

    // The search restarts one character after each match, so overlapping matches count: "aa"
    // occurs twice in "aaa".
    for (int at = text.indexOf (part); at >= 0; at = text.indexOf (at + 1, part))
        ++count;

    return count;
}

juce::File makeOwnTempFolder (const juce::String& prefix)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (prefix + juce::Uuid().toString());
    folder.createDirectory();
    return folder;
}

TempHome::TempHome()
{
    // An unset HOME is remembered as unset, so the destructor unsets it rather than setting it to
    // an empty value.
    if (auto* current = std::getenv ("HOME"))
    {
        previousHome = current;
        hadPreviousHome = true;
    }

    home = makeOwnTempFolder ("quorvane-test-home-");
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
}

TempHome::~TempHome()
{
    if (hadPreviousHome)
        ::setenv ("HOME", previousHome.toRawUTF8(), 1);
    else
        ::unsetenv ("HOME");

    home.deleteRecursively();
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable (const char* nameToSet, const juce::String& value)
    : name (nameToSet)
{
    if (const auto* current = std::getenv (nameToSet))
        previous = current;

    ::setenv (nameToSet, value.toRawUTF8(), 1);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    if (previous.has_value())
        ::setenv (name.c_str(), previous->c_str(), 1);
    else
        ::unsetenv (name.c_str());
}

juce::File TempHome::getAppDataFolder() const
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

ScopedFileSizeLimit::ScopedFileSizeLimit (std::uint64_t maxBytes)
{
    // SIGXFSZ is ignored so that a write past the limit fails with an error instead of ending the
    // process; the destructor restores the old handler only after the old limit.
    previousHandler = std::signal (SIGXFSZ, SIG_IGN);

    rlimit limit{};
    getrlimit (RLIMIT_FSIZE, &limit);
    previousLimit = limit.rlim_cur;
    limit.rlim_cur = (rlim_t) maxBytes;
    // Only the soft limit changes; applied is false when the system refuses it.
    applied = setrlimit (RLIMIT_FSIZE, &limit) == 0;
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    rlimit limit{};
    getrlimit (RLIMIT_FSIZE, &limit);
    limit.rlim_cur = (rlim_t) previousLimit;
    setrlimit (RLIMIT_FSIZE, &limit);
    std::signal (SIGXFSZ, previousHandler);
}

int endedProcessId()
{
    // The child exits at once and the parent reaps it with waitpid, so the returned id names a
    // process that has ended and left no zombie behind.
    const auto child = fork();

    if (child == 0)
        _exit (0);

    ::waitpid (child, nullptr, 0);
    return (int) child;
}
} // namespace quorvanetest
