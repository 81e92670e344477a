/*
 * Checks that each of the four installer fonts carries its own embedded Roboto face in the
 * expected style, with an extra kerning factor of 0.01. Each face must be the same object the
 * shared embedded typeface table returns for that name and style, and must survive a change of
 * height. A second request for a font must return the face it returned before.
 */
#include "PagesTestSupport.h"

#include "installer/pages/InstallerFonts.h"

#include "EmbeddedTypefaces.h"

TEST (InstallerFonts, FourCarriedRobotoFacesMappedByNameAndStyle)
{
    struct Case
    {
        const juce::Font& font;
        const char* style;
    };

    const Case cases[] = {
        { InstallerFonts::installerBoldFont(), "Bold" },
        { InstallerFonts::installerLightFont(), "Light" },
        { InstallerFonts::checkmarkFont(), "Medium" },
        { InstallerFonts::logTextFont(), "Regular" },
    };

    juce::Array<const juce::Typeface*> faces;

    for (const auto& c : cases)
    {
        auto* typeface = c.font.getTypefacePtr().get();
        ASSERT_NE (typeface, nullptr) << c.style;
        EXPECT_EQ (typeface->getName(), "Roboto") << c.style;
        EXPECT_EQ (typeface->getStyle(), c.style);
        EXPECT_FLOAT_EQ (c.font.getExtraKerningFactor(), 0.01f) << c.style;
        EXPECT_EQ (Zepsonic::EmbeddedTypefaces::getShared().find ("Roboto", c.style).get(), typeface)
            << "a look-up by name and style finds the carried " << c.style << " face";
        EXPECT_EQ (c.font.withHeight (37.0f).getTypefacePtr().get(), typeface) << "a new height keeps the face";
        faces.addIfNotAlreadyThere (typeface);
    }

    // Four distinct pointers mean no two fonts share a face; any shared face would leave fewer
    // entries.
    EXPECT_EQ (faces.size(), 4);
    EXPECT_EQ (InstallerFonts::installerBoldFont().getTypefacePtr().get(), faces[0]) << "made once per process";
}
