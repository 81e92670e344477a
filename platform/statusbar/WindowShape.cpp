#include "WindowShape.h"

#include "internal/XConnection.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <vector>

namespace StatusBar::WindowShape
{
namespace
{
    // The outline as rows of covered pixel runs, at the window's physical scale: a pixel
    // belongs to the window when the outline covers at least half of it.
    std::vector<XRectangle> rasterise (const juce::Path& outline, int width, int height, float scale)
    {
        juce::Image mask (juce::Image::SingleChannel, juce::jmax (1, width), juce::jmax (1, height), true);
        {
            juce::Graphics g (mask);
            g.setColour (juce::Colours::white);
            g.fillPath (outline, juce::AffineTransform::scale (scale));
        }

        std::vector<XRectangle> runs;
        const juce::Image::BitmapData pixels (mask, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < mask.getHeight(); ++y)
        {
            int runStart = -1;

            for (int xPos = 0; xPos <= mask.getWidth(); ++xPos)
            {
                const auto covered = xPos < mask.getWidth() && *pixels.getPixelPointer (xPos, y) >= 128;

                if (covered && runStart < 0)
                    runStart = xPos;

                if (!covered && runStart >= 0)
                {
                    runs.push_back ({ (short) runStart, (short) y, (unsigned short) (xPos - runStart), 1 });
                    runStart = -1;
                }
            }
        }

        return runs;
    }

    bool isSeeThrough (const juce::ResizableWindow& window)
    {
        // The background colour says what JUCE decided when it was set: it keeps its alpha only
        // where a compositor blends a 32-bit window. Asking the desktop again here could meet a
        // compositor that started since, and leave an opaque window's black corners uncut.
        return !window.isOpaque() && !window.getBackgroundColour().isOpaque();
    }
} // namespace

void shapeUnlessSeeThrough (juce::ResizableWindow& window, const juce::Path& outline)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* peer = window.getPeer();

    if (peer == nullptr || isSeeThrough (window))
        return;

    const auto x = Internal::XConnection::acquire();
    int eventBase = 0, errorBase = 0;

    if (x == nullptr || !XShapeQueryExtension (x->getDisplay(), &eventBase, &errorBase))
        return;

    const auto scale = (float) peer->getPlatformScaleFactor();
    auto runs = rasterise (outline,
                           juce::roundToInt ((float) window.getWidth() * scale),
                           juce::roundToInt ((float) window.getHeight() * scale),
                           scale);

    XShapeCombineRectangles (x->getDisplay(), (Window) peer->getNativeHandle(), ShapeBounding, 0, 0,
                             runs.data(), (int) runs.size(), ShapeSet, YXBanded);
    XFlush (x->getDisplay());
}

} // namespace StatusBar::WindowShape
