/*
 * Shared helpers for the page tests. They build manifests and page sessions over fresh property
 * trees, switch the administrator variable, paint components into ARGB images and compare pixels,
 * and record which glyphs each paint draws in which face and height. That last step lets a test
 * check that a given text was drawn in a given font.
 */
#include "PagesTestSupport.h"

namespace pagestest
{

juce::String shippedManifestText()
{
    // QUORVANE_SHIPPED_MANIFEST supplies the manifest file's path at build time.
    return juce::File (QUORVANE_SHIPPED_MANIFEST).loadFileAsString();
}

// Builds a minimal manifest around the given object elements, with fixed product and company names
// and the OpenGL option's value and default taken from the caller.
juce::String manifestWith (const juce::String& objectElements, const juce::String& openGLValue, const juce::String& openGLDefault)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<Manifest AppName=\"Test Product\" AppVersion=\"2.3.4\" CompanyName=\"Test Company\" AppUuid=\"x\" WebLink=\"https://example.com\">"
           "<PreRun><HasOpenGLOption value=\"" +
           openGLValue + "\" defaultValue=\"" + openGLDefault + "\"/></PreRun><Objects>" + objectElements + "</Objects><PostRun/></Manifest>";
}

PagesTest::PagesTest()
{
    // Each test starts without administrator rights and with fresh persistent and runtime trees.
    setAdmin (false);

    AppProperties app;
    app.init ({}, true);
    persistentTree = app.state;

    RuntimeProperties runtime;
    runtime.init ({}, true);
    runtimeTree = runtime.state;
}

void PagesTest::setAdmin (bool isAdmin)
{
    // The old guard is released before the new one is made, so the two never overlap.
    admin.reset();
    admin = std::make_unique<WindowsPlatform::TestHooks::ScopedEnvironmentVariable> ("QUORVANE_WINDOWS_ADMIN", isAdmin ? "1" : "0");
}

Installer::InstallerSession PagesTest::makeSession (const juce::String& manifestText)
{
    Installer::InstallerSession session;
    session.persistentTree = persistentTree;
    session.runtimeTree = runtimeTree;
    session.manifestTree = ManifestProperties::fromXmlText (manifestText).state;
    session.companyName = "Quorvane";
    session.stateFile = WindowsPlatform::toHostPath ("C:/Users/Test/AppData/Roaming/Quorvane/Quorvane Hub Installer/AppProperties.properties");
    // The quit callback captures this fixture and counts requests in it, so a session must not
    // outlive the fixture.
    session.requestQuit = [this]
    { ++quitRequests; };
    return session;
}

juce::Image render (juce::Component& component)
{
    // The size is at least 1 x 1, so a component with zero size still gets a valid, cleared
    // transparent image.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

bool near (juce::Colour actual, juce::Colour expected, int tolerance)
{
    // Unlike the window tests' check, alpha must also lie within the tolerance, so faded drawings
    // do not match full-strength colours.
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance && std::abs (actual.getAlpha() - expected.getAlpha()) <= tolerance;
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    // The area is clipped to the image first, so parts outside it count nothing.
    area = area.getIntersection (image.getBounds());
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), colour, tolerance))
                ++count;

    return count;
}

namespace
{
    // A software renderer that notes each glyph before drawing it. Consecutive glyphs sharing a
    // face and height go into one run, and any change of face or height opens a new run.
    class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
    {
    public:
        explicit GlyphRecorder (const juce::Image& target)
            : juce::LowLevelGraphicsSoftwareRenderer (target) {}

        void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
        {
            const auto font = getFont();
            const auto* typeface = font.getTypefacePtr().get();

            if (runs.empty() || runs.back().typeface != typeface || runs.back().height != font.getHeight())
                runs.push_back ({ typeface, font.getHeight(), {} });

            runs.back().glyphs.add (glyphNumber);
            juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
        }

        std::vector<GlyphRun> runs;
    };
} // namespace

std::vector<GlyphRun> recordGlyphs (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    GlyphRecorder recorder (image);
    {
        juce::Graphics g (recorder);
        component.paintEntireComponent (g, false);
    }
    return recorder.runs;
}

bool drewText (const std::vector<GlyphRun>& runs, const juce::String& text, const juce::Font& font, float height)
{
    juce::Array<int> expected;
    juce::Array<float> offsets;
    // Spaces, tabs and newlines are removed before the glyphs are looked up, so "A text far" is
    // searched for as the glyphs of "Atextfar".
    font.getTypefacePtr()->getGlyphPositions (text.removeCharacters (" \t\n"), expected, offsets);

    for (const auto& run : runs)
    {
        // Only runs in the font's face and within 0.01 of the requested height are searched.
        if (run.typeface != font.getTypefacePtr().get() || std::abs (run.height - height) > 0.01f)
            continue;

        // Looks for the expected glyphs as one contiguous stretch inside a single run. An empty
        // text matches any run with the right face and height.
        for (int start = 0; start + expected.size() <= run.glyphs.size(); ++start)
        {
            bool matches = true;

            for (int i = 0; i < expected.size() && matches; ++i)
                matches = run.glyphs[start + i] == expected[i];

            if (matches)
                return true;
        }
    }

    return false;
}

// Distinct faces in the order they first appear.
juce::Array<const juce::Typeface*> typefacesUsed (const std::vector<GlyphRun>& runs)
{
    juce::Array<const juce::Typeface*> faces;

    for (const auto& run : runs)
        faces.addIfNotAlreadyThere (run.typeface);

    return faces;
}

} // namespace pagestest
