#include "PartiscopeFonts.h"

#include "EmbeddedTypefaces.h"
#include "PartiscopeFontData.h"

namespace Partiscope::Fonts
{
const juce::String mediumTypefaceName{ "RobotoMedium" };

namespace
{
    Typefaces registerTypefaces()
    {
        auto& table = Zepsonic::EmbeddedTypefaces::getShared();

        Typefaces faces;
        faces.regular = table.add (PartiscopeFonts::robotoRegular_ttf, PartiscopeFonts::robotoRegular_ttfSize);
        faces.medium = table.add (PartiscopeFonts::robotoMedium_ttf, PartiscopeFonts::robotoMedium_ttfSize);
        faces.bold = table.add (PartiscopeFonts::robotoBold_ttf, PartiscopeFonts::robotoBold_ttfSize);

        jassert (faces.regular != nullptr && faces.medium != nullptr && faces.bold != nullptr);

        // The three files share the family name "Roboto". A copy of a font whose style flags
        // change is looked up again by (name, style): a bold or italic Roboto stays Roboto
        // (bold from the Bold face), and RobotoMedium, which goes by a name of its own so that
        // its bold copies are not taken for a bold Roboto, keeps the Medium face whatever style
        // is asked. There is no italic face: italic copies keep their weight's upright face.
        const auto family = faces.regular->getName();
        table.addAlias (family, juce::Font::plain, faces.regular);
        table.addAlias (family, juce::Font::italic, faces.regular);
        table.addAlias (family, juce::Font::bold, faces.bold);
        table.addAlias (family, juce::Font::bold | juce::Font::italic, faces.bold);

        for (int style : { (int) juce::Font::plain, (int) juce::Font::bold, (int) juce::Font::italic, juce::Font::bold | juce::Font::italic })
            table.addAlias (mediumTypefaceName, style, faces.medium);

        table.addAlias (mediumTypefaceName, faces.medium->getStyle(), faces.medium);

        // The faces live until the program exits and keep the glyphs they load.
        for (auto* face : { faces.regular.get(), faces.medium.get(), faces.bold.get() })
            Zepsonic::EmbeddedTypefaces::preloadGlyph (*face);

        return faces;
    }

    juce::Font makeFont (const juce::Typeface::Ptr& typeface, float extraKerning)
    {
        juce::Font font (typeface);
        font.setExtraKerningFactor (extraKerning);
        font.setHorizontalScale (1.0f);
        return font;
    }
} // namespace

const Typefaces& getTypefaces()
{
    static const Typefaces faces = registerTypefaces();
    return faces;
}

const juce::Font& Roboto()
{
    static const juce::Font font = makeFont (getTypefaces().regular, 0.01f);
    return font;
}

const juce::Font& RobotoMedium()
{
    static const juce::Font font = []
    {
        auto medium = makeFont (getTypefaces().medium, 0.025f);
        medium.setTypefaceName (mediumTypefaceName);
        return medium;
    }();
    return font;
}

const juce::Font& RobotoBold()
{
    static const juce::Font font = makeFont (getTypefaces().bold, 0.02f);
    return font;
}

} // namespace Partiscope::Fonts
