/*
 * Formats a diagnostic line and throws it away; formatLine is also callable on its own.
 */
#include "Debug.h"

Debug::Debug (int lineNumber, const char* sourceFile, const char* function, const juce::String& message)
{
    // Built and dropped on purpose: the shipped library reports nothing.
    juce::ignoreUnused (formatLine (lineNumber, sourceFile, function, message));
}

juce::String Debug::formatLine (int lineNumber, const char* sourceFile, const char* function, const juce::String& message)
{
    // Strips both separator kinds: "src/a/Foo.cpp" and "C:\x\Foo.cpp" both become "Foo.cpp". A
    // null file or function becomes empty text.
    const auto fileName = juce::String (sourceFile != nullptr ? sourceFile : "")
                              .fromLastOccurrenceOf ("/", false, false)
                              .fromLastOccurrenceOf ("\\", false, false);

    return fileName + ":" + juce::String (lineNumber) + " " + juce::String (function != nullptr ? function : "") + ": " + message;
}
