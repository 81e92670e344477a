/*
    Zepsonic::ZepMainWindow, Windows build: the installer's main window. It keeps its screen
    rectangle in the persisted tree's "UiPersistentProperties" child (so the elevated copy of
    the installer opens where the first one was) and its active state in the runtime tree's
    "UiRuntimeProperties" child, and attaches an OpenGL context when its OpenGL flag file says
    so. Closing it quits the application.

    Owned by the ZepApp; message thread only.
*/

#pragma once

#include "PositionKeepingWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

namespace Zepsonic
{
inline namespace WindowsBuild
{

    class ZepApp;

    class ZepMainWindow : public PositionKeepingWindow
    {
    public:
        /** Builds the window around content (owned from then on), places it at the stored
            rectangle (centring it first when that is unusable) and shows it. The constrainer is
            not owned and may be null. */
        ZepMainWindow (ZepApp& application,
                       const juce::String& title,
                       std::unique_ptr<juce::Component> content,
                       juce::ValueTree runtimeTree,
                       juce::ValueTree persistedTree,
                       bool useOpenGLByDefault,
                       juce::Point<int> defaultSize,
                       juce::ComponentBoundsConstrainer* boundsConstrainer);

        ~ZepMainWindow() override;

        /** The window's OpenGL flag file: roaming application data / "Application Support" /
            company / application name / "gl". Written with "1" or "0" (useOpenGLByDefault) when
            missing; an existing file is never rewritten. */
        juce::File getOpenGLFlagFile() const;

        /** Whether the flag file's leading integer is not 0. */
        bool isOpenGLEnabled() const;

        /** Whether an OpenGL context is attached to this window. */
        bool hasOpenGLContext() const noexcept { return openGLContext != nullptr; }

        /** The flag file's rule: leading blanks, an optional sign, then decimal digits; true when
            that number is not 0 (no number reads as 0). */
        static bool flagTextEnablesOpenGL (const juce::String& text);

        /** The rectangle of the given size centred in the main display's user area; without a
            main display, centred on the origin. */
        static juce::Rectangle<int> getDefaultPosition (juce::Point<int> defaultSize);

        /** No frame around the content of a window that cannot be resized: it has no edge to
            drag, and the pages it holds are laid out for the whole area below the title bar. */
        juce::BorderSize<int> getBorderThickness() override;

    private:
        ZepApp& app;
        std::unique_ptr<juce::OpenGLContext> openGLContext;
        bool useOpenGLByDefault = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZepMainWindow)
    };

} // namespace WindowsBuild
} // namespace Zepsonic
