/*
    InstallerFonts: the four Roboto fonts every text of the installer's pages is drawn with,
    made once per process from the font files the installer carries. Each face is also entered
    in the shared Zepsonic::EmbeddedTypefaces table under its name and style ("Roboto",
    "Light"), so a copy of a font that JUCE looks up again by name finds the carried face and
    never a face the system may have installed.

    The fonts are function-local statics, made on first use (thread-safe); painting only changes
    their height. Message thread for drawing, like every component.
*/

#pragma once

#include <juce_graphics/juce_graphics.h>

namespace InstallerFonts
{

/** Roboto Bold: page titles, "Done!" and the INSTALL button. */
const juce::Font& installerBoldFont();

/** Roboto Light: subtitles, "Welcome to the", install paths, the OpenGL texts, the licence text. */
const juce::Font& installerLightFont();

/** Roboto Medium: the labels of the check boxes. */
const juce::Font& checkmarkFont();

/** Roboto Regular: the install log and the error list. */
const juce::Font& logTextFont();

/** The extra kerning every installer font carries. */
inline constexpr float extraKerning = 0.01f;

} // namespace InstallerFonts
