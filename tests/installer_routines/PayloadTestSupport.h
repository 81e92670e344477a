#pragma once

// Helpers of the payload tests: zip archives written byte by byte (ZipWriter.h), and a
// recording extraction context.

#include "ZipWriter.h"
#include "installer/routines/PayloadExtraction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace juce
{
/** Lets failed expectations print string lists readably. */
inline void PrintTo (const StringArray& strings, std::ostream* out)
{
    *out << "[" << strings.joinIntoString ("|").toStdString() << "]";
}
} // namespace juce

namespace payloadtest
{

using testzip::makeZip;
using testzip::toStdString;
using testzip::ZipEntry;

/** An extraction context that records what it is told, with no pauses. */
struct RecordingContext
{
    juce::StringArray logLines, errors, commandLines;
    int stopAfterChecks = -1; // stop once this many stop checks have been made (-1: never)
    int stopChecks = 0;

    PayloadExtractionContext make()
    {
        PayloadExtractionContext context;
        context.log = [this] (const juce::String& line)
        { logLines.add (line); };
        context.recordError = [this] (const juce::String& text)
        { errors.add (text); };
        context.shouldStop = [this]
        { return stopAfterChecks >= 0 && ++stopChecks > stopAfterChecks; };
        context.runCommand = [this] (const juce::String& commandLine)
        {
            commandLines.add (commandLine);
            return runCommandWithLogging (commandLine, nullptr, [this] (const juce::String& line)
                                          { logLines.add (line); });
        };
        return context;
    }
};

} // namespace payloadtest
