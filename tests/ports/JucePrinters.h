#pragma once

// Readable failure messages for the JUCE types these tests compare.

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
