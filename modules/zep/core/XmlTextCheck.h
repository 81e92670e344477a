#pragma once

// Keeps text away from JUCE's XML reader where that reader misbehaves. It runs past the end of
// text that is not UTF-8, and it loops for ever over a comment or a processing instruction
// inside an element when text follows it (it rolls back over the skipped markup and skips it
// again). Markup before the root element is read safely. Pure functions, any thread.

#include "StrictUtf8.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

namespace Zepsonic
{
namespace XmlTextCheckDetail
{
    /** Where the root element starts: past the declaration, comments and other markup in
        front of it; nothing when some of that markup never ends. */
    inline std::optional<juce::CharPointer_UTF8> findRootElement (juce::CharPointer_UTF8 text)
    {
        struct Markup
        {
            const char* start;
            const char* end;
        };

        static constexpr Markup leading[] = { { "<?", "?>" }, { "<!--", "-->" }, { "<!", ">" } };

        for (;;)
        {
            text.incrementToEndOfWhitespace();

            const auto* found = std::find_if (std::begin (leading), std::end (leading), [&text] (const Markup& markup)
                                              { return text.compareUpTo (juce::CharPointer_ASCII (markup.start), (int) std::strlen (markup.start)) == 0; });

            if (found == std::end (leading))
                return text;

            text += (int) std::strlen (found->start);
            const auto end = text.indexOf (juce::CharPointer_ASCII (found->end));

            if (end < 0)
                return std::nullopt;

            text += end + (int) std::strlen (found->end);
        }
    }
} // namespace XmlTextCheckDetail

/** True when JUCE's XML reader may be given the text: strict UTF-8, with no "<?" or "<!"
    markup from the root element on. */
inline bool isSafeXmlText (const juce::String& text)
{
    // Strict UTF-8 first: the walk below steps through the text as JUCE's reader does.
    if (!isStrictUtf8 (text))
        return false;

    const auto root = XmlTextCheckDetail::findRootElement (text.getCharPointer());

    return root.has_value()
           && root->indexOf (juce::CharPointer_ASCII ("<?")) < 0
           && root->indexOf (juce::CharPointer_ASCII ("<!")) < 0;
}

} // namespace Zepsonic
