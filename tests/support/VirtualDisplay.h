#pragma once

// A virtual display (Xvfb) of a test's own, for what the display that ctest gives a test cannot
// be: another size or resolution (dots per inch, from which a program may take its scale), or a
// screen whose memory a test reads from a file (-fbdir, an XWD image) to see what a monitor
// would show, composited or not. DISPLAY names it while the object lives. Test thread only.

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <sys/types.h>

namespace quorvanetest
{

class VirtualDisplay
{
public:
    struct Options
    {
        juce::Point<int> size{ 1280, 1024 };

        /** The screen's resolution in dots per inch, as its size in millimetres tells it;
            0 leaves Xvfb's own. */
        int dotsPerInch = 0;

        /** Keeps the screen's memory in a file, for getScreenMemoryFile(). */
        bool keepsScreenInAFile = false;

        /** The 32-bit visuals with an alpha channel, which come with the Composite extension. */
        bool withVisualsWithAlpha = true;
    };

    explicit VirtualDisplay (const Options& options);
    ~VirtualDisplay();

    bool isRunning() const { return started; }

    /** What the server wrote while starting and running. */
    juce::String getServerLog() const;

    /** The screen's memory as an XWD image, when it is kept in a file. */
    juce::File getScreenMemoryFile() const;

    /** A folder of the display's own, deleted with it. */
    juce::File getFolder() const { return folder; }

private:
    juce::String startServer (const Options& options);

    juce::File folder;
    juce::String previousDisplay;
    pid_t pid = -1;
    bool started = false;

    JUCE_DECLARE_NON_COPYABLE (VirtualDisplay)
};

} // namespace quorvanetest
