/*
 * Builds a window that restores its stored rectangle from a persisted tree and records its active
 * state in a runtime tree. It also attaches an OpenGL context when a per-user flag file allows it.
 * The constructor reads the flag first, and creates the flag with the default when the file is
 * missing. Only after that does it bind the persisted tree, fall back to a centred rectangle, hand
 * over the content and show the window. Any step that fails to locate or check the flag file
 * yields an empty file, which leaves OpenGL off. The destructor detaches the context before the
 * members are torn down.
 */
#include "ZepMainWindow.h"

#include "SaveInProgressFile.h"
#include "WindowPlacement.h"
#include "WindowsPlatform.h"
#include "ZepApp.h"

namespace Zepsonic
{
inline namespace WindowsBuild
{

    using Properties::UiRuntimeProperties;

    namespace
    {
        // Picks the first display marked as main; an empty display list gives nullopt.
        std::optional<juce::Rectangle<int>> getMainDisplayUserArea()
        {
            for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
                if (display.isMain)
                    return display.userArea;

            return std::nullopt;
        }
    } // namespace

    ZepMainWindow::ZepMainWindow (ZepApp& application,
                                  const juce::String& title,
                                  std::unique_ptr<juce::Component> content,
                                  juce::ValueTree runtimeTree,
                                  juce::ValueTree persistedTree,
                                  bool openGLByDefault,
                                  juce::Point<int> defaultSize,
                                  juce::ComponentBoundsConstrainer* boundsConstrainer)
        : PositionKeepingWindow (title, boundsConstrainer),
          app (application),
          useOpenGLByDefault (openGLByDefault)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        persistentCallbacks.defaultWidth = defaultSize.x;
        persistentCallbacks.defaultHeight = defaultSize.y;

        // This reads the flag file, and may create it, so the context is attached before any
        // content or bounds are set.
        if (isOpenGLEnabled())
        {
            openGLContext = std::make_unique<juce::OpenGLContext>();
            openGLContext->attachTo (*this);
        }

        persistentCallbacks.init (persistedTree, true, false);
        // Set after init, so later changes of the stored rectangle move the window through
        // setBounds.
        persistentCallbacks.onWindowPosition = [this] (const juce::Rectangle<int>& position)
        { setBounds (position); };

        // A width below 2 counts as never stored: for example, a width of 0 is replaced by the
        // default size centred on the main display.
        if (persistentCallbacks.getWindowPosition().getWidth() < 2)
            persistentCallbacks.setWindowPosition (getDefaultPosition (defaultSize), false);

        runtimeCallbacks.init (runtimeTree, true, false);
        runtimeCallbacks.setValue<bool> (isActiveWindow(), UiRuntimeProperties::IsActiveWindowId, false);

        setUsingNativeTitleBar (true);
        // Ownership of the content passes to the window here. The setBounds that follows runs
        // after this, so the stored rectangle wins over the content's own size.
        setContentOwned (content.release(), true);
        setBounds (persistentCallbacks.getWindowPosition());
        setResizable (true, true);
        setVisible (true);
        toFront (true);
    }

    ZepMainWindow::~ZepMainWindow()
    {
        // The callbacks stop listening as members after this body; the context goes first so it
        // never draws into a window that is being taken apart.
        if (openGLContext != nullptr)
            openGLContext->detach();

        // Deletes the context only after it has been detached.
        openGLContext.reset();
    }

    juce::BorderSize<int> ZepMainWindow::getBorderThickness()
    {
        return isResizable() ? PositionKeepingWindow::getBorderThickness() : juce::BorderSize<int>();
    }

    juce::Rectangle<int> ZepMainWindow::getDefaultPosition (juce::Point<int> defaultSize)
    {
        // Without a main display the area is an empty rectangle at the origin, so an 800 by 600
        // window is centred on (0, 0).
        return WindowPlacement::centredIn (getMainDisplayUserArea().value_or (juce::Rectangle<int>()),
                                           defaultSize.x,
                                           defaultSize.y);
    }

    bool ZepMainWindow::flagTextEnablesOpenGL (const juce::String& text)
    {
        // Traces: "  +12abc" leaves "12" and gives true; "-0" gives false; "007" gives true; "-3"
        // gives true. An empty text, or " x1", yields no digits and gives false.
        auto rest = text.trimStart();
        const auto negative = rest.startsWithChar ('-');

        if (negative || rest.startsWithChar ('+'))
            rest = rest.substring (1);

        const auto digits = rest.initialSectionContainingOnly ("0123456789");
        return digits.containsAnyOf ("123456789");
    }

    juce::File ZepMainWindow::getOpenGLFlagFile() const
    {
        // An empty known-folder path gives no file, and isOpenGLEnabled then reads false.
        const auto folderPath = WindowsPlatform::getKnownFolderPath (WindowsPlatform::KnownFolder::userAppData);

        if (folderPath.isEmpty())
            return {};

        const auto folder = ZepApp::getFolderFor (WindowsPlatform::toHostPath (folderPath).getChildFile ("Application Support"),
                                                  app.getCompanyName(),
                                                  app.getApplicationName());

        // getFolderFor signals failure with a default juce::File, which is passed on as no file.
        if (folder == juce::File())
            return {};

        const auto file = folder.getChildFile ("gl");

        // The elevated copy opens this window too: no flag is read or written through a link
        // someone else made, which may lead anywhere.
        if (WindowsPlatform::checkDestination (file).failed())
            return {};

        // An existing flag is returned unchanged, so a value written by hand is kept across
        // starts.
        if (file.exists())
            return file;

        // A flag that could not be written whole (a full disk) is not written at all: the window
        // then runs without OpenGL, and the next start tries again.
        file.getParentDirectory().createDirectory();
        SaveInProgressFile::replace (file, useOpenGLByDefault ? "1" : "0", 1);
        // The file is returned whether or not the write succeeded; isOpenGLEnabled checks that it
        // exists.
        return file;
    }

    bool ZepMainWindow::isOpenGLEnabled() const
    {
        const auto file = getOpenGLFlagFile();
        // existsAsFile is false for a folder at that path, so a folder named "gl" reads as
        // disabled.
        return file.existsAsFile() && flagTextEnablesOpenGL (file.loadFileAsString());
    }

} // namespace WindowsBuild
} // namespace Zepsonic
