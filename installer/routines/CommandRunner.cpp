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

/** Splits a child's output into lines, each with the line-end character that completed it. */
class OutputLines
{
public:
    explicit OutputLines (std::function<void (const juce::String&)> logFunctionToUse)
        : logFunction (std::move (logFunctionToUse))
    {
    }

    void add (const char* bytes, int count)
    {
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
    }

    /** Ends the run: the text after the last line end (also one the program printed just
        before it ended) is logged, as "Process output: " after any logged line. */
    CommandOutcome finish()
    {
        const auto rest = lineBuffer.toString();

        if (lastLine.isEmpty() && rest.isEmpty())
            return { true, {} };

        if (logFunction != nullptr)
            logFunction ("Process output: " + rest);

        return { true, lastLine.isNotEmpty() ? lastLine : rest };
    }

private:
    std::function<void (const juce::String&)> logFunction;
    juce::MemoryOutputStream lineBuffer;
    juce::String lastLine;
};
} // namespace

CommandOutcome runCommandWithLogging (const juce::String& commandLine, const juce::Thread* worker,
                                      std::function<void (const juce::String&)> logFunction)
{
    auto process = WindowsPlatform::startProcess (commandLine);
    if (process == nullptr)
        return { false, "Error starting command: " + commandLine };

    OutputLines lines (std::move (logFunction));

    while (process->isRunning() && !shouldStop (worker))
    {
        char bytes[readSize];
        const auto count = process->readProcessOutput (bytes, readSize);
        lines.add (bytes, count);

        if (count <= 0 && process->isRunning())
            juce::Thread::sleep (1);
    }

    // Whatever the program wrote before it ended goes through the same lines, so the log does
    // not depend on how much of it the loop above saw.
    if (!shouldStop (worker))
    {
        char bytes[readSize];

        for (int count; (count = process->readProcessOutput (bytes, readSize)) > 0;)
            lines.add (bytes, count);
    }

    return lines.finish();
}

juce::String quoteProgramCommandLine (const juce::String& programPath, const juce::String& arguments)
{
    auto commandLine = "\"" + programPath + "\"";
    return arguments.isEmpty() ? commandLine : commandLine + " " + arguments;
}
