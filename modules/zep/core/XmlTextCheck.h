#pragma once

// Keeps text away from JUCE's XML reader where that reader misbehaves. It runs past the end of
// text that is not UTF-8, and it loops for ever over a comment or a processing instruction
// inside an element when text follows it (it rolls back over the skipped markup and skips it
// again). Markup before the root element is read safely. Pure functions, any thread.

#include "StrictUtf8.h"

namespace Zepsonic
{
namespace XmlTextCheckDetail
{
    /** The index where the root element starts: past the declaration, comments and other
        markup in front of it; -1 when some of that markup never ends. */
    inline int findRootElement (const juce::String& text)
    {
        struct Markup
        {
            const char* start;
            const char* end;
        };

        static constexpr Markup leading[] = { { "<?", "?>" }, { "<!--", "-->" }, { "<!", ">" } };
        int index = 0;

        for (;;)
        {
            while (juce::CharacterFunctions::isWhitespace (text[index]))
                ++index;

            const Markup* found = nullptr;

            for (const auto& markup : leading)
            {
                if (text.substring (index).startsWith (markup.start))
                {
                    found = &markup;
                    break;
                }
            }

            if (found == nullptr)
                return index;

            const auto end = text.indexOf (index + (int) std::strlen (found->start), found->end);

            if (end < 0)
                return -1;

            index = end + (int) std::strlen (found->end);
        }
    }
} // namespace XmlTextCheckDetail

/** True when JUCE's XML reader may be given the text: strict UTF-8, with no "<?" or "<!"
    markup from the root element on. */
inline bool isSafeXmlText (const juce::String& text)
{
    if (!isStrictUtf8 (text))
        return false;

    const auto root = XmlTextCheckDetail::findRootElement (text);

    if (root < 0)
        return false;

    const auto elements = text.substring (root);
    return !elements.contains ("<?") && !elements.contains ("<!");
}

} // namespace Zepsonic
