/*
 * Building one sends one line per listed class, "<name> <size in bytes>", to Debug, tagged with
 * this constructor's line, file and function. The object keeps no state after its constructor
 * returns.
 */
#include "TypeSizePrint.h"

#include "AppProperties.h"
#include "Debug.h"
#include "RuntimeCallbacks.h"
#include "ValueTreeFile.h"

namespace Quorvane
{
TypeSizePrint::TypeSizePrint()
{
    struct Entry
    {
        const char* name;
        size_t size;
    };

    const Entry entries[] = {
        { "AppProperties", sizeof (AppProperties) },
        { "AppInfoProperties", sizeof (AppInfoProperties) },
        { "RuntimeProperties", sizeof (RuntimeProperties) },
        { "RuntimeCallbacks", sizeof (RuntimeCallbacks) },
        { "ValueTreeFile", sizeof (ValueTreeFile) },
    };

    for (auto& entry : entries)
        Debug (__LINE__, __FILE__, __func__, juce::String (entry.name) + " " + juce::String ((juce::int64) entry.size));
}
} // namespace Quorvane
