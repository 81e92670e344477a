/*
 * Builds each of the four installer fonts on first use from the carried font data. The face is
 * entered in the shared embedded-typeface table, its glyphs are preloaded, and the font gets the
 * common extra kerning. Later calls return the same font object, of which painting takes copies
 * with another height.
 */
#include "installer/pages/InstallerFonts.h"

#include "EmbeddedTypefaces.h"
#include "InstallerFontData.h"

namespace InstallerFonts
{
namespace
{
    juce::Typeface::Ptr registerFace (const char* data, int size)
    {
        auto typeface = Zepsonic::EmbeddedTypefaces::getShared().add (data, (size_t) size);
        // A face the table refuses stops debug builds here; release builds skip the preload and
        // return the null face.
        jassert (typeface != nullptr);

        // The face lives until the program exits and keeps the glyphs it loads.
        if (typeface != nullptr)
            Zepsonic::EmbeddedTypefaces::preloadGlyph (*typeface);

        return typeface;
    }

    juce::Font makeFont (const char* data, int size)
    {
        juce::Font font (registerFace (data, size));
        font.setExtraKerningFactor (extraKerning);
        return font;
    }
} // namespace

const juce::Font& installerBoldFont()
{
    static const juce::Font font = makeFont (InstallerFontData::RobotoBold_ttf, InstallerFontData::RobotoBold_ttfSize);
    return font;
}

const juce::Font& installerLightFont()
{
    static const juce::Font font = makeFont (InstallerFontData::RobotoLight_ttf, InstallerFontData::RobotoLight_ttfSize);
    return font;
}

const juce::Font& checkmarkFont()
{
    static const juce::Font font = makeFont (InstallerFontData::RobotoMedium_ttf, InstallerFontData::RobotoMedium_ttfSize);
    return font;
}

const juce::Font& logTextFont()
{
    static const juce::Font font = makeFont (InstallerFontData::RobotoRegular_ttf, InstallerFontData::RobotoRegular_ttfSize);
    return font;
}

} // namespace InstallerFonts
