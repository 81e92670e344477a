/*
 * Keeps a lock-guarded list of (name, style, typeface) entries and answers look-ups from it. add
 * checks the data's first bytes, makes the typeface and registers it under its own name and style;
 * addAlias registers further pairs. EmbeddedTypefaceLookAndFeel asks the table first and falls
 * back to JUCE. ScopedDefaultLookAndFeel installs a look-and-feel and empties JUCE's typeface
 * cache around its lifetime.
 */
#include "EmbeddedTypefaces.h"

namespace Zepsonic
{

namespace
{
    // Emptied when JUCE shuts down, while the typefaces' own bookkeeping still exists.
    class SharedEmbeddedTypefaces : public EmbeddedTypefaces,
                                    private juce::DeletedAtShutdown
    {
    public:
        // Clearing the instance pointer makes a later getShared build a fresh table instead of
        // returning the deleted one; the false in the declaration allows that recreation.
        ~SharedEmbeddedTypefaces() override { clearSingletonInstance(); }

        JUCE_DECLARE_SINGLETON (SharedEmbeddedTypefaces, false)
    };

    JUCE_IMPLEMENT_SINGLETON (SharedEmbeddedTypefaces)
} // namespace

EmbeddedTypefaces& EmbeddedTypefaces::getShared()
{
    return *SharedEmbeddedTypefaces::getInstance();
}

namespace
{
    // JUCE 7 on Linux dereferences a null FreeType face when the data holds no font, so only data
    // that starts like a TrueType, OpenType or collection file is handed on.
    bool looksLikeFontFile (const void* fontData, size_t numBytes)
    {
        if (fontData == nullptr || numBytes < 12)
            return false;

        // The first four bytes, read big-endian, must equal one of the accepted tags.
        const auto tag = juce::ByteOrder::bigEndianInt (fontData);
        return tag == 0x00010000 || tag == juce::ByteOrder::bigEndianInt ("OTTO") || tag == juce::ByteOrder::bigEndianInt ("true") || tag == juce::ByteOrder::bigEndianInt ("ttcf");
    }
} // namespace

juce::Typeface::Ptr EmbeddedTypefaces::add (const void* fontData, size_t numBytes)
{
    if (!looksLikeFontFile (fontData, numBytes))
        return {};

    // When JUCE cannot make a typeface, the null result is returned and nothing is registered.
    auto typeface = juce::Typeface::createSystemTypefaceFor (fontData, numBytes);

    if (typeface != nullptr)
        addAlias (typeface->getName(), typeface->getStyle(), typeface);

    return typeface;
}

void EmbeddedTypefaces::addAlias (const juce::String& typefaceName, const juce::String& styleName, juce::Typeface::Ptr typeface)
{
    if (typeface == nullptr)
        return;

    const juce::ScopedLock sl (lock);

    // There is one entry per exact (name, style) pair. Registering a pair again replaces its
    // typeface, so the latest registration wins.
    for (auto& entry : entries)
    {
        if (entry.typefaceName == typefaceName && entry.styleName == styleName)
        {
            entry.typeface = typeface;
            return;
        }
    }

    entries.push_back ({ typefaceName, styleName, typeface });
}

void EmbeddedTypefaces::addAlias (const juce::String& typefaceName, int styleFlags, juce::Typeface::Ptr typeface)
{
    // Example: bold together with italic becomes "Bold Italic", and plain becomes "Regular".
    addAlias (typefaceName, getStyleName (styleFlags), typeface);
}

juce::Typeface::Ptr EmbeddedTypefaces::find (const juce::String& typefaceName, const juce::String& styleName) const
{
    const juce::ScopedLock sl (lock);

    // The comparison is exact and case-sensitive, and the first matching entry answers.
    for (auto& entry : entries)
        if (entry.typefaceName == typefaceName && entry.styleName == styleName)
            return entry.typeface;

    return {};
}

juce::Typeface::Ptr EmbeddedTypefaces::find (const juce::Font& font) const
{
    return find (font.getTypefaceName(), font.getTypefaceStyle());
}

void EmbeddedTypefaces::clear()
{
    const juce::ScopedLock sl (lock);
    entries.clear();
}

void EmbeddedTypefaces::preloadGlyph (juce::Typeface& typeface)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions ("a", glyphs, offsets);
    juce::Path outline;
    // Glyph 0 is used when "a" gives no glyph. The outline is only loaded and then thrown away.
    typeface.getOutlineForGlyph (glyphs.isEmpty() ? 0 : glyphs.getFirst(), outline);
}

juce::String EmbeddedTypefaces::getStyleName (int styleFlags)
{
    // The same names juce::Font gives a font whose style flags change.
    const auto bold = (styleFlags & juce::Font::bold) != 0;
    const auto italic = (styleFlags & juce::Font::italic) != 0;

    if (bold && italic)
        return "Bold Italic";
    if (bold)
        return "Bold";
    if (italic)
        return "Italic";
    return "Regular";
}

//==============================================================================
EmbeddedTypefaceLookAndFeel::EmbeddedTypefaceLookAndFeel (const EmbeddedTypefaces& table)
    : typefaces (table)
{
}

juce::Typeface::Ptr EmbeddedTypefaceLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Registered pairs win; any other font goes to LookAndFeel_V4's own look-up.
    if (auto typeface = typefaces.find (font))
        return typeface;

    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

//==============================================================================
ScopedDefaultLookAndFeel::ScopedDefaultLookAndFeel (juce::LookAndFeel& lookAndFeel)
    : installed (lookAndFeel)
{
    JUCE_ASSERT_MESSAGE_THREAD
    juce::LookAndFeel::setDefaultLookAndFeel (&installed);
    // Emptying the cache makes fonts that were looked up under the previous default ask the new
    // look-and-feel.
    juce::Typeface::clearTypefaceCache();
}

ScopedDefaultLookAndFeel::~ScopedDefaultLookAndFeel()
{
    // The default is reset only when it is still this look-and-feel; one installed since is left
    // in place, and the cache is emptied either way.
    JUCE_ASSERT_MESSAGE_THREAD

    if (&juce::LookAndFeel::getDefaultLookAndFeel() == &installed)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    juce::Typeface::clearTypefaceCache();
}

} // namespace Zepsonic
