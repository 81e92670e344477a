#pragma once

// Helpers of the installer pages' tests: the installer's trees with a manifest of the test's
// choosing inside a Windows sandbox of their own, rendering a component, and a renderer that
// records which typeface draws which glyphs.

#include "installer/core/AppProperties.h"
#include "installer/core/ManifestProperties.h"
#include "installer/core/RuntimeProperties.h"
#include "installer/pages/InstallerSession.h"

#include "TestSupport.h"
#include "WindowsPlatformTestHooks.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace pagestest
{

/** The manifest the installer ships (three objects, one of them visible). */
juce::String shippedManifestText();

/** A manifest with the given <Object .../> elements and OpenGL option. */
juce::String manifestWith (const juce::String& objectElements, const juce::String& openGLValue = "false", const juce::String& openGLDefault = "false");

/** A fixture with a fresh sandbox, administrator rights as each test sets them, the
    installer's two trees with their defaults and a state file in the sandbox. */
class PagesTest : public quorvanetest::TempHomeTest
{
protected:
    PagesTest();

    /** The session for a manifest text (the shipped one by default). */
    Installer::InstallerSession makeSession (const juce::String& manifestText = shippedManifestText());

    void setAdmin (bool isAdmin);

    WindowsPlatform::TestHooks::ScopedSandbox sandbox;
    std::unique_ptr<WindowsPlatform::TestHooks::ScopedEnvironmentVariable> admin;
    juce::ValueTree persistentTree, runtimeTree;
    int quitRequests = 0;
};

/** The component painted into an image of its own size, children included. */
juce::Image render (juce::Component& component);

/** True when the colours' channels differ by at most tolerance. */
bool near (juce::Colour actual, juce::Colour expected, int tolerance = 3);

/** Counts the pixels of area in image within tolerance of colour. */
int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 3);

/** One run of glyphs drawn with one typeface at one height. */
struct GlyphRun
{
    const juce::Typeface* typeface = nullptr;
    float height = 0.0f;
    juce::Array<int> glyphs;
};

/** Paints the component (children included) and records every glyph it draws. */
std::vector<GlyphRun> recordGlyphs (juce::Component& component);

/** Whether some run drew the text's visible glyphs in order with this typeface at this height. */
bool drewText (const std::vector<GlyphRun>& runs, const juce::String& text, const juce::Font& font, float height);

/** Every typeface that drew anything. */
juce::Array<const juce::Typeface*> typefacesUsed (const std::vector<GlyphRun>& runs);

} // namespace pagestest
