/*
 * Reads and writes the ";"-joined text form of a port assignment list.
 */
#include "PortAssignmentInfo.h"

namespace Quorvane
{

PortAssignmentInfo::PortAssignmentInfo (const juce::var& value)
{
    const auto text = value.toString();

    if (text.isEmpty())
        return;

    // Split by hand: StringArray::addTokens would honour quote characters in product names.
    int start = 0;

    for (;;)
    {
        // Example: "A;;B" gives "A", "" and "B", and "A;" gives "A" and an empty last entry, so
        // toString() gives back the same text.
        const auto separator = text.indexOfChar (start, ';');

        if (separator < 0)
        {
            productNames.add (text.substring (start));
            return;
        }

        productNames.add (text.substring (start, separator));
        start = separator + 1;
    }
}

juce::String PortAssignmentInfo::toString() const
{
    return productNames.joinIntoString (";");
}

} // namespace Quorvane
