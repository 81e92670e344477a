/*
    Partiscope::Fonts: the three Roboto fonts the tray draws every text with, made from the
    font files the program carries. Each function returns one shared font, made at its first
    call; users copy it and set the height and style they need.

    The first call of any of them also registers the embedded faces with the shared
    Zepsonic::EmbeddedTypefaces table, under every (name, style) pair the tray asks for, so
    that a copy whose style flags change (and which JUCE therefore looks up again by name)
    still draws with an embedded face, once a Zepsonic::EmbeddedTypefaceLookAndFeel is the
    default look-and-feel.

    Any thread may make the first call; the initialisation is guarded.
*/

#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Partiscope::Fonts
{

/** Roboto Regular, extra kerning 0.01: check-box labels, switch labels, subtitles. */
const juce::Font& Roboto();

/** Roboto Medium, extra kerning 0.025: the popup's title and buttons, the More panel's title.
    It goes by the typeface name mediumTypefaceName, so it draws with the Medium face only
    while an EmbeddedTypefaceLookAndFeel is the default look-and-feel. */
const juce::Font& RobotoMedium();

/** Roboto Bold, extra kerning 0.02: toggle-switch segments, overlay titles. */
const juce::Font& RobotoBold();

/** The name under which the Medium face answers for every style. */
extern const juce::String mediumTypefaceName;

/** The embedded faces behind the three fonts. */
struct Typefaces
{
    juce::Typeface::Ptr regular;
    juce::Typeface::Ptr medium;
    juce::Typeface::Ptr bold;
};

/** Registers the faces (once) and returns them. */
const Typefaces& getTypefaces();

} // namespace Partiscope::Fonts
