/*
 * Checks the shared tray fonts and the embedded typeface table behind them. Each Partiscope font
 * maker returns one shared juce::Font, and copies of it can be restyled without touching it.
 * Drawing text in each (font, style flags) pair the tray uses must resolve to the matching
 * embedded face, which is checked through recordDrawnText. Zepsonic::EmbeddedTypefaces maps exact
 * (name, style) pairs to faces, and its look-and-feel hands any unregistered font back to JUCE.
 */
#include "EmbeddedTypefaces.h"
#include "PartiscopeFontData.h"
#include "PartiscopeFonts.h"
#include "WidgetTestSupport.h"

#include <gtest/gtest.h>

using traywidgetstest::recordDrawnText;

namespace
{
using FontMaker = const juce::Font& (*) ();

class FontsTest : public traywidgetstest::WidgetTest
{
};

// The maker must return the same object on every call. Its kerning must match the value listed,
// and its height must equal the default juce::Font height.
TEST_F (FontsTest, EachFontIsMadeOnceAndCopiesDoNotChangeIt)
{
    struct Case
    {
        const char* name;
        FontMaker make;
        float kerning;
    };

    const Case cases[] = { { "Roboto", &Partiscope::Fonts::Roboto, 0.01f },
                           { "RobotoMedium", &Partiscope::Fonts::RobotoMedium, 0.025f },
                           { "RobotoBold", &Partiscope::Fonts::RobotoBold, 0.02f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& shared = c.make();
        EXPECT_EQ (&shared, &c.make());
        EXPECT_FLOAT_EQ (shared.getExtraKerningFactor(), c.kerning);
        EXPECT_FLOAT_EQ (shared.getHorizontalScale(), 1.0f);
        EXPECT_FLOAT_EQ (shared.getHeight(), juce::Font().getHeight());

        // A copy is restyled to prove that the shared font is held by value: height 31 and bold on
        // the copy leave the shared one at its default.
        auto copy = shared;
        copy.setHeight (31.0f);
        copy.setBold (true);
        EXPECT_FLOAT_EQ (shared.getHeight(), juce::Font().getHeight());
        // Only RobotoBold may report itself as bold; the other two must stay non-bold after their
        // copy was made bold.
        EXPECT_FALSE (shared.isBold() && c.make != &Partiscope::Fonts::RobotoBold);
    }
}

// The tray asks for these (font, style) pairs; each must draw with the right embedded face,
// also after JUCE has dropped the typeface because the style flags changed. The system has
// Roboto installed too, so only the typeface object tells the two apart.
TEST_F (FontsTest, EveryStyleTheTrayAsksForDrawsWithItsEmbeddedFace)
{
    const auto& faces = Partiscope::Fonts::getTypefaces();

    struct Case
    {
        const char* name;
        FontMaker make;
        int styleFlags;
        juce::Typeface* expected;
    };

    // No italic or medium-bold face is embedded. Roboto italic resolves to the regular face, and
    // RobotoMedium bold stays on the medium face.
    const Case cases[] = {
        { "Roboto plain", &Partiscope::Fonts::Roboto, juce::Font::plain, faces.regular.get() },
        { "Roboto bold (merger switch label)", &Partiscope::Fonts::Roboto, juce::Font::bold, faces.bold.get() },
        { "Roboto italic (overlay subtitle)", &Partiscope::Fonts::Roboto, juce::Font::italic, faces.regular.get() },
        { "RobotoMedium plain (More panel title)", &Partiscope::Fonts::RobotoMedium, juce::Font::plain, faces.medium.get() },
        { "RobotoMedium bold (popup title, buttons)", &Partiscope::Fonts::RobotoMedium, juce::Font::bold, faces.medium.get() },
        { "RobotoBold plain (switch segments, overlay title)", &Partiscope::Fonts::RobotoBold, juce::Font::plain, faces.bold.get() },
        { "RobotoBold bold", &Partiscope::Fonts::RobotoBold, juce::Font::bold, faces.bold.get() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto font = c.make();
        font.setHeight (14.0f);

        // Plain cases keep the maker's flags untouched, so they test the font as it comes from the
        // maker.
        if (c.styleFlags != juce::Font::plain)
            font.setStyleFlags (c.styleFlags);

        const auto runs = recordDrawnText (font, "Port Configuration");
        ASSERT_EQ (runs.size(), 1u);
        EXPECT_EQ (runs[0].typeface, c.expected);
        EXPECT_EQ (runs[0].numGlyphs, 17);
        // The run height must be the 14 set above, so the face swap does not change the size.
        EXPECT_FLOAT_EQ (runs[0].height, 14.0f);
    }
}

TEST_F (FontsTest, TheThreeFacesComeFromTheirEmbeddedFiles)
{
    // The style names come from the font files themselves, so each face proves which file it came
    // from.
    const auto& faces = Partiscope::Fonts::getTypefaces();
    EXPECT_EQ (faces.regular->getStyle(), "Regular");
    EXPECT_EQ (faces.medium->getStyle(), "Medium");
    EXPECT_EQ (faces.bold->getStyle(), "Bold");

    // Version 2.137 of the TrueType files, as Debian ships them.
    for (auto size : { PartiscopeFonts::robotoRegular_ttfSize, PartiscopeFonts::robotoMedium_ttfSize, PartiscopeFonts::robotoBold_ttfSize })
        EXPECT_GT (size, 100000);
}

// The generic table, as the installer's pages will use it too.
class EmbeddedTypefacesTest : public traywidgetstest::WidgetTest
{
protected:
    Zepsonic::EmbeddedTypefaces table;
    // Declared after table, so table exists when this initializer adds the bold file. The face is
    // registered under the family and style read from the file.
    juce::Typeface::Ptr bold = table.add (PartiscopeFonts::robotoBold_ttf, PartiscopeFonts::robotoBold_ttfSize);
};

TEST_F (EmbeddedTypefacesTest, AnswersOnlyForRegisteredPairs)
{
    ASSERT_NE (bold, nullptr);
    // The alias maps bold|italic to the style name "Bold Italic" under "Heading", pointing at the
    // same face.
    table.addAlias ("Heading", juce::Font::bold | juce::Font::italic, bold);

    struct Case
    {
        const char* name;
        const char* style;
        bool found;
    };

    // Lookups match exactly: the case of the name counts, an alias answers only for its own style,
    // and unregistered styles or empty names give null.
    const Case cases[] = { { "Roboto", "Bold", true }, { "Heading", "Bold Italic", true }, { "Heading", "Bold", false }, { "roboto", "Bold", false }, { "Roboto", "Regular", false }, { "", "", false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " / " + c.style);
        EXPECT_EQ (table.find (c.name, c.style) == bold, c.found);
        EXPECT_EQ (table.find (c.name, c.style) != nullptr, c.found);
    }

    const char notAFont[] = "certainly not a font file";
    // Data that is not a font gives null, and so do the first 8 bytes of a real font, instead of a
    // partial face.
    EXPECT_EQ (table.add (notAFont, sizeof (notAFont)), nullptr);
    EXPECT_EQ (table.add (PartiscopeFonts::robotoBold_ttf, 8), nullptr);
    // After clear, even the pair registered by the fixture is gone.
    table.clear();
    EXPECT_EQ (table.find ("Roboto", "Bold"), nullptr);
}

TEST_F (EmbeddedTypefacesTest, LookAndFeelLeavesOtherFontsToJuce)
{
    Zepsonic::EmbeddedTypefaceLookAndFeel tableLookAndFeel (table);

    juce::Font registered ("Roboto", "Bold", 12.0f);
    EXPECT_EQ (tableLookAndFeel.getTypefaceForFont (registered), bold);

    // The default sans-serif font is not in the table, so the look-and-feel must return JUCE's own
    // non-null face for it rather than the registered one.
    juce::Font other (juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::plain);
    const auto fallback = tableLookAndFeel.getTypefaceForFont (other);
    ASSERT_NE (fallback, nullptr);
    EXPECT_NE (fallback, bold);
}

} // namespace
