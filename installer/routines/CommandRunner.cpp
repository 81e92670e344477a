#include "installer/routines/CommandRunner.h"

#include "WindowsPlatform.h"

namespace
{
/** The child's output is read in pieces of this size; a stop request is seen between pieces. */
constexpr int readSize = 32;

bool shouldStop (const juce::Thread* worker)
{
    return worker != nullptr && worker->threadShouldExit();
}
} // namespace

CommandOutcome runCommandWithLogging (const juce::String& commandLine, const juce::Thread* worker,
                                      std::function<void (const juce::String&)> logFunction)
{
    auto process = WindowsPlatform::startProcess (commandLine);
    if (process == nullptr)
        return { false, "Error starting command: " + commandLine };

    juce::MemoryOutputStream lineBuffer;
    juce::String lastLine;

    while (process->isRunning() && !shouldStop (worker))
    {
        char bytes[readSize];
        auto count = process->readProcessOutput (bytes, readSize);

        for (int i = 0; i < count; ++i)
        {
            if (bytes[i] == 0)
                continue;

            lineBuffer.writeByte (bytes[i]);

            if (bytes[i] == '\n' || bytes[i] == '\r')
            {
                lastLine = lineBuffer.toString();
                lineBuffer.reset();

                if (logFunction != nullptr)
                    logFunction (lastLine);
            }
        }

        if (count <= 0 && process->isRunning())
            juce::Thread::sleep (1);
    }

    auto remaining = shouldStop (worker) ? juce::String() : process->readAllProcessOutput();

    if (lastLine.isEmpty())
        return { true, remaining };

    if (logFunction != nullptr)
        logFunction ("Process output: " + remaining);

    return { true, lastLine };
}

juce::String quoteProgramCommandLine (const juce::String& programPath, const juce::String& arguments)
{
    auto commandLine = "\"" + programPath + "\"";
    return arguments.isEmpty() ? commandLine : commandLine + " " + arguments;
}
