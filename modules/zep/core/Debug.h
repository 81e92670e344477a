/*
    Debug: the base library's diagnostic line formatter. It builds a line from the source
    file's name, the line number, the function and the message, and drops it: diagnostic text
    reaches no file, console or peer. Any thread; it touches no shared state.
*/

#pragma once

#include <juce_core/juce_core.h>

class Debug
{
public:
    Debug (int lineNumber, const char* sourceFile, const char* function, const juce::String& message);

    /** "<file name>:<line> <function>: <message>" */
    static juce::String formatLine (int lineNumber, const char* sourceFile, const char* function, const juce::String& message);
};
