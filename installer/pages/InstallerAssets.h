/*
    InstallerAssets: the pictures and drawings of the pages, taken from the resource table the
    installer executable carries. Pictures go through JUCE's image cache, so each is decoded
    once per process; drawings are made anew for each owner.

    Message thread (the image cache and drawables are user-interface objects).
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace InstallerAssets
{

/** The bytes of a resource of the carried table; empty when it has none of that name. */
juce::MemoryBlock getResource (const char* resourceName);

/** A picture of the table, decoded once and shared; an invalid image when missing. */
juce::Image getImage (const char* resourceName);

/** A drawing made from an SVG resource of the table; null when missing or unreadable. */
std::unique_ptr<juce::Drawable> getDrawable (const char* resourceName);

// The names of the resources the pages use.
inline constexpr const char* backgroundGradient = "BackgroundGradient_png";
inline constexpr const char* installerIcon = "Installer_Icon_1024_png";
inline constexpr const char* securityIcon = "WindowsSecurityIcon_svg";
inline constexpr const char* destChooseNormal = "DestChoose_Normal_svg";
inline constexpr const char* destChooseHover = "DestChoose_Hover_svg";
inline constexpr const char* checkIcon = "Icon_check_svg";
inline constexpr const char* errorIcon = "Icon_erroroutline_svg";
inline constexpr const char* licence = "EULA_pdf";

} // namespace InstallerAssets
