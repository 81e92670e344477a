#pragma once

// Readable failure messages for the JUCE types these tests compare, and a list of names built
// from any mix of literals and juce::Strings.

#include <juce_core/juce_core.h>
#include <ostream>

namespace juce
{
inline void PrintTo (const StringArray& array, std::ostream* os)
{
    *os << "[" << array.joinIntoString (", ").toStdString() << "]";
}

inline void PrintTo (const String& text, std::ostream* os)
{
    *os << "\"" << text.toStdString() << "\"";
}
} // namespace juce

/** The given texts, in order, as one list to compare with. */
inline juce::StringArray names (std::initializer_list<juce::String> list)
{
    juce::StringArray result;

    for (const auto& s : list)
        result.add (s);

    return result;
}
