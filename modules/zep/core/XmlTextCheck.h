#pragma once

// Keeps text away from JUCE's XML reader where that reader misbehaves. It runs past the end of
// text that is not UTF-8, and it loops for ever over a comment or a processing instruction
// inside an element when text follows it (it rolls back over the skipped markup and skips it
// again). Markup before the root element is read safely. It also takes the end of the text as
// the end of every open element. Pure functions, any thread.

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

    /** Steps past one tag from its "<" to its ">", over quoted attribute values; false when
        the text ends first. `selfClosing` tells whether the tag ends with "/>". */
    inline bool skipTag (juce::CharPointer_UTF8& text, bool& selfClosing)
    {
        juce::juce_wchar quote = 0;
        juce::juce_wchar previous = 0;

        for (auto c = text.getAndAdvance(); c != 0; c = text.getAndAdvance())
        {
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                selfClosing = previous == '/';
                return true;
            }

            previous = c;
        }

        return false;
    }
} // namespace XmlTextCheckDetail

/** True when the text holds the whole root element and nothing but white space after it. JUCE's
    reader takes the end of the text as the end of every element still open, so a file cut
    short would read as a smaller tree. Give it only text that passes isSafeXmlText: from the
    root element on there is no markup but tags. */
inline bool holdsWholeRootElement (const juce::String& text)
{
    auto position = XmlTextCheckDetail::findRootElement (text.getCharPointer());

    if (!position.has_value())
        return false;

    auto rest = *position;
    int depth = 0;

    do
    {
        const auto tagStart = rest.indexOf ((juce::juce_wchar) '<');

        if (tagStart < 0)
            return false;

        rest += tagStart + 1;
        const auto closing = *rest == '/';
        bool selfClosing = false;

        if (!XmlTextCheckDetail::skipTag (rest, selfClosing))
            return false;

        depth += closing ? -1 : (selfClosing ? 0 : 1);
    } while (depth > 0);

    rest.incrementToEndOfWhitespace();
    return depth == 0 && rest.isEmpty();
}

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
