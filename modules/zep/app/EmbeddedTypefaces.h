/*
    EmbeddedTypefaces: a table from a typeface name and style to typefaces made from font data
    that the program carries, and the look-and-feel that hands them to JUCE.

    JUCE 7 looks a typeface up by (name, style) through the default look-and-feel whenever a
    font has no typeface of its own, and a font drops its typeface as soon as its style flags
    change (bold, italic). Without this table such a font would be drawn with whatever the
    system has installed under that name. Register every (name, style) pair a program asks for,
    then make an EmbeddedTypefaceLookAndFeel (or a subclass) the default look-and-feel.

    The shared table lives until JUCE shuts down. Registration and look-ups may run on any
    thread; they are guarded by the table's lock.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Zepsonic
{

class EmbeddedTypefaces
{
public:
    EmbeddedTypefaces() = default;
    virtual ~EmbeddedTypefaces() = default;

    /** The process-wide table; made at the first call, deleted when JUCE shuts down. */
    static EmbeddedTypefaces& getShared();

    /** Makes a typeface from the font data (not copied: it must outlive the program's use of
        it, as embedded data does) and answers for its own name and style with it. Null when
        the data does not start like a TrueType or OpenType file. */
    juce::Typeface::Ptr add (const void* fontData, size_t numBytes);

    /** Answers for (typefaceName, styleName) with this typeface from now on. */
    void addAlias (const juce::String& typefaceName, const juce::String& styleName, juce::Typeface::Ptr typeface);

    /** Answers for the name with these style flags (juce::Font::plain, bold, italic). */
    void addAlias (const juce::String& typefaceName, int styleFlags, juce::Typeface::Ptr typeface);

    /** The typeface registered for (name, style), compared exactly; null when there is none. */
    juce::Typeface::Ptr find (const juce::String& typefaceName, const juce::String& styleName) const;

    /** The typeface registered for the font's name and style; null when there is none. */
    juce::Typeface::Ptr find (const juce::Font& font) const;

    /** Forgets every registration. */
    void clear();

    /** Loads one glyph of a typeface that lives until the program exits. JUCE's debug
        bookkeeping of loaded glyphs then outlives the typeface, so it reports no false leak. */
    static void preloadGlyph (juce::Typeface& typeface);

    /** JUCE's name of the style that these flags ask for ("Regular", "Bold", "Italic",
        "Bold Italic"). */
    static juce::String getStyleName (int styleFlags);

private:
    struct Entry
    {
        juce::String typefaceName;
        juce::String styleName;
        juce::Typeface::Ptr typeface;
    };

    mutable juce::CriticalSection lock;
    std::vector<Entry> entries;

    JUCE_DECLARE_NON_COPYABLE (EmbeddedTypefaces)
};

/** A look-and-feel that draws a registered (name, style) with its embedded typeface and leaves
    every other font to JUCE. Message thread; JUCE asks only the default look-and-feel. */
class EmbeddedTypefaceLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** The table must outlive this object; the shared table by default. */
    explicit EmbeddedTypefaceLookAndFeel (const EmbeddedTypefaces& table = EmbeddedTypefaces::getShared());

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

private:
    const EmbeddedTypefaces& typefaces;
};

/** Makes a look-and-feel the default while it lives and empties JUCE's typeface cache on both
    ends, so that look-ups made before are asked again. Message thread only. */
class ScopedDefaultLookAndFeel
{
public:
    explicit ScopedDefaultLookAndFeel (juce::LookAndFeel& lookAndFeel);
    ~ScopedDefaultLookAndFeel();

private:
    juce::LookAndFeel& installed;

    JUCE_DECLARE_NON_COPYABLE (ScopedDefaultLookAndFeel)
};

} // namespace Zepsonic
