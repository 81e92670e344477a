/*
 * Shows the visible objects of the carried manifest as rows of check boxes and install paths, an
 * optional OpenGL flag, the licence link and the agree box, and turns the choices into an edited
 * manifest copy. Four member arrays run in step: visibleObjects, objectCheckboxes, pathButtons and
 * installPaths hold one entry per visible object at the same index, which resized, paint, the
 * folder callback and applyChoicesToManifest all rely on. Pressing install writes the choices,
 * then names the install page.
 */
#include "installer/pages/WelcomePage.h"

#include "installer/pages/InstallerAssets.h"
#include "installer/pages/InstallerFonts.h"
#include "installer/pages/WelcomePageLayout.h"
#include "installer/routines/PayloadAssembly.h"

#include "DocumentOpener.h"
#include "SaveInProgressFile.h"
#include "WindowsPlatform.h"

namespace Installer
{
namespace
{
    const juce::StringArray openGLTexts{ "If your system supports OpenGL, this might improve",
                                         "plugin GUI performance in some DAWs like",
                                         "Reaper, Cubase, Nuendo and Studio One." };

    juce::String resolvedPath (juce::String path)
    {
        // Works on the copy taken by value and returns it, leaving the manifest's own path
        // untouched.
        PayloadAssembly::resolvePathPlaceholders (path);
        return path;
    }
} // namespace

WelcomePage::WelcomePage (const InstallerSession& sessionToUse)
    : Page (sessionToUse, AppProperties::welcome)
{
    addAndMakeVisible (installButton);
    installButton.onClick = [this]
    { install(); };
    // Disabled until the agree box's onClick enables it; unticking disables it again.
    installButton.setEnabled (false);

    // The icon goes when administrator rights are reported later, and just below when they are
    // already known.
    runtimeProperties.onAdminPermissions = [this] (bool isAdmin)
    {
        if (isAdmin)
            installButton.deleteIcon();
    };

    if (runtimeProperties.getAdminPermissions())
        installButton.deleteIcon();

    createObjectRows();

    // The disclaimer's link exports the carried licence and opens it.
    disclaimer = std::make_unique<ClickableLicenseDisclaimer> (manifest.getAppName(), [this]
                                                               { exportAndOpenEula(); });
    addAndMakeVisible (*disclaimer);

    addAndMakeVisible (agreeButton);
    agreeButton.onClick = [this]
    { installButton.setEnabled (agreeButton.getToggleState()); };
}

WelcomePage::~WelcomePage()
{
    // Clearing the weak references first makes a folder choice that arrives later find no page.
    masterReference.clear();
    runtimeProperties.onAdminPermissions = nullptr;
}

void WelcomePage::createObjectRows()
{
    for (const auto& object : manifest.getObjects())
    {
        if (!object.visible)
            continue;

        // The row index is taken before adding, so it equals the new entry's index in all four
        // arrays.
        const auto row = visibleObjects.size();
        visibleObjects.add (object);

        auto* checkbox = objectCheckboxes.add (new CheckmarkWithText (object.objectName));
        addAndMakeVisible (checkbox);
        checkbox->setToggleState (object.defaultSelection, juce::dontSendNotification);
        // A required object's box cannot be changed, so it keeps its default state.
        checkbox->setEnabled (object.installationOptional);

        // A button and a path are made for every visible row, even when the button stays hidden,
        // to keep the arrays in step.
        auto* pathButton = pathButtons.add (new SelectPathButton());
        installPaths.add (resolvedPath (object.defaultInstallPath));

        if (object.allowUserPath)
        {
            addAndMakeVisible (pathButton);
            // The callback captures the row and its own copy of the object.
            pathButton->onClick = [this, row, object]
            { requestFolder (row, object); };
        }
    }

    createOpenGLOption();
}

void WelcomePage::createOpenGLOption()
{
    const auto option = findChildRecursively (manifest.state, ManifestProperties::HasOpenGLOptionId);

    // No option node, or one whose value flag is off, means no OpenGL row at all.
    if (!option.isValid() || !ManifestProperties::readFlag (option.getProperty (ManifestProperties::OptionValueId)))
        return;

    openGLButton = std::make_unique<CheckmarkWithText> ("Enable OpenGL (not recommended)");
    addAndMakeVisible (*openGLButton);

    const auto defaultValue = ManifestProperties::readFlag (option.getProperty (ManifestProperties::OptionDefaultValueId));
    const auto flagFile = getOpenGLFlagFile (manifest.getCompanyName(), manifest.getAppName());

    auto enabled = defaultValue;

    // A missing flag file is written with the manifest's default; an existing one wins over it,
    // any nonzero number reading as on, so "1" is on and "0" off.
    if (!flagFile.existsAsFile())
        writeOpenGLFlagFile (flagFile, defaultValue);
    else
        enabled = flagFile.loadFileAsString().getIntValue() != 0;

    openGLButton->setToggleState (enabled, juce::dontSendNotification);
    // Each click writes the new state to the file at once.
    openGLButton->onClick = [this, flagFile]
    { writeOpenGLFlagFile (flagFile, openGLButton->getToggleState()); };
}

juce::File WelcomePage::getOpenGLFlagFile (const juce::String& companyName, const juce::String& appName)
{
    const auto appData = WindowsPlatform::toHostPath (WindowsPlatform::getKnownFolderPath (WindowsPlatform::KnownFolder::userAppData));

    // Without the shell's folder, or with names that would leave it, there is no flag file.
    if (appData == juce::File() || companyName.isEmpty() || appName.isEmpty())
        return {};

    // The elevated copy shows this page too: no flag is read or written through a link someone
    // else made, which may lead anywhere.
    const auto file = appData.getChildFile (companyName).getChildFile (appName).getChildFile ("gl");
    return file.isAChildOf (appData) && WindowsPlatform::checkDestination (file).wasOk() ? file : juce::File();
}

void WelcomePage::writeOpenGLFlagFile (const juce::File& flagFile, bool enabled)
{
    // An empty file, from getOpenGLFlagFile refusing a path, makes writing a no-op.
    if (flagFile == juce::File())
        return;

    if (!flagFile.existsAsFile())
        flagFile.getParentDirectory().createDirectory();

    // Whole or not at all: an empty flag file would read as "off" at every later start.
    SaveInProgressFile::replace (flagFile, enabled ? "1" : "0", 1);
}

void WelcomePage::requestFolder (int row, const ManifestObject& object)
{
    // Kept in a member so the chooser outlives this call; a new request replaces any earlier
    // chooser.
    fileChooser = std::make_unique<FolderChooser> ("Select destination directory", object.defaultInstallPath);
    fileChooser->launch ([weak = juce::WeakReference<WelcomePage> (this), row] (const juce::String& chosen)
                         {
                             auto* self = weak.get();

                             // An empty result counts as no choice and keeps the old path; the
                             // weak reference is null once the page is deleted.
                             if (self == nullptr || chosen.isEmpty() || !juce::isPositiveAndBelow (row, self->installPaths.size()))
                                 return;

                             self->installPaths.set (row, chosen);
                             self->repaint(); });
}

void WelcomePage::applyChoicesToManifest()
{
    auto persisted = appProperties.state;

    if (!persisted.isValid())
        return;

    // The edited copy is one child of the persisted tree, made on first use and reused afterwards.
    auto copy = persisted.getChildWithName (ManifestProperties::ID);

    if (!copy.isValid())
    {
        copy = juce::ValueTree (ManifestProperties::ID);
        persisted.appendChild (copy, nullptr);
    }

    // Emptying it before copying drops the choices of an earlier press, so each press starts again
    // from the carried manifest.
    copy.removeAllChildren (nullptr);
    copy.removeAllProperties (nullptr);
    copy.copyPropertiesAndChildrenFrom (manifest.state, nullptr);

    ManifestProperties edited (ManifestProperties::ManifestSource::none);
    edited.init (copy, false);

    for (int i = 0; i < visibleObjects.size(); ++i)
    {
        const auto& object = visibleObjects.getReference (i);

        // An optional object left unticked is removed from the copy; a kept object that allows a
        // user path gets the row's path, chosen or resolved default. Required objects are always
        // kept, and fixed paths stay as the manifest has them.
        if (object.installationOptional && !objectCheckboxes[i]->getToggleState())
            edited.removeObject (object.objectPath);
        else if (object.allowUserPath)
            edited.setInstallPath (object.objectPath, installPaths[i]);
    }
}

void WelcomePage::install()
{
    applyChoicesToManifest();

    // Naming the install page reaches the application object, which may start the
    // installation and flip the page at once: the UI then deletes this page inside this very
    // click. Everything needed afterwards is taken first, and this page is not touched again.
    // The writes go through wrappers of this function's own, so none of them runs inside a
    // member of a page that may be gone.
    const auto isAdmin = runtimeProperties.getAdminPermissions();

    RuntimeProperties runtime;
    runtime.init (runtimeProperties.state, false);

    AppProperties pages;
    pages.init (appProperties.state, false);
    pages.setNextPageToShow (AppProperties::install);

    // Without administrator rights only the page name is written and ChangePage is left as it is.
    if (isAdmin)
        runtime.toggleChangePage();
}

void WelcomePage::exportAndOpenEula()
{
    // A session without a state file has nowhere to put the licence, and the link does nothing.
    if (session.stateFile == juce::File())
        return;

    // The PDF is written as EULA.pdf beside the state file, replacing any earlier copy.
    const auto target = session.stateFile.getSiblingFile ("EULA.pdf");

    target.getParentDirectory().createDirectory();

    // The file is complete and closed before another program reads it; a licence cut short
    // by a full disk is never shown as if it were the whole text.
    const auto licence = InstallerAssets::getResource (InstallerAssets::licence);

    // The document is opened only when the write succeeded.
    if (SaveInProgressFile::replace (target, licence.getData(), licence.getSize()).wasOk())
        DocumentOpener::openWithAssociatedProgram (target);
}

void WelcomePage::resized()
{
    layOutHeader();

    const auto w = getWidth();
    welcomeTextArea = WelcomePageLayout::getWelcomeTextArea (w);
    installButton.setBounds (WelcomePageLayout::getInstallButtonArea (w));

    const auto numRows = objectCheckboxes.size();
    const auto hasOpenGL = openGLButton != nullptr;

    for (int i = 0; i < numRows; ++i)
    {
        // Row i of numRows is asked for with the OpenGL flag, whose row follows the last object at
        // index numRows; hidden path buttons are never placed.
        const auto row = WelcomePageLayout::splitRow (WelcomePageLayout::getRowArea (i, w, numRows, hasOpenGL),
                                                      visibleObjects.getReference (i).allowUserPath);
        objectCheckboxes[i]->setBounds (row.checkbox);

        if (visibleObjects.getReference (i).allowUserPath)
            pathButtons[i]->setBounds (row.pathButton);
    }

    if (openGLButton != nullptr)
        openGLButton->setBounds (WelcomePageLayout::getRowArea (numRows, w, numRows, hasOpenGL));

    if (disclaimer != nullptr)
        disclaimer->setBounds (WelcomePageLayout::getDisclaimerArea (w));

    agreeButton.setBounds (WelcomePageLayout::getAgreeArea (w));
}

void WelcomePage::paint (juce::Graphics& g)
{
    Page::paint (g);

    const auto pathFont = InstallerFonts::installerLightFont();

    for (int i = 0; i < objectCheckboxes.size(); ++i)
    {
        const auto bounds = objectCheckboxes[i]->getBounds();
        // The path text is 0.75 of the row height: a 24-pixel row gives an 18-pixel font.
        g.setFont (pathFont.withHeight (0.75f * (float) bounds.getHeight()));
        g.setColour (juce::Colour (pathTextColour));
        g.drawText (installPaths[i], WelcomePageLayout::getPathTextArea (bounds), juce::Justification::left, true);
    }

    if (openGLButton != nullptr)
    {
        const auto bounds = openGLButton->getBounds();
        g.setFont (pathFont.withHeight (0.75f * (float) bounds.getHeight()));
        g.setColour (juce::Colour (pathTextColour));

        for (int line = 0; line < openGLTexts.size(); ++line)
            g.drawText (openGLTexts[line], WelcomePageLayout::getPathTextArea (bounds.translated (0, line * bounds.getHeight())), juce::Justification::left, true);
    }

    g.setColour (juce::Colour (textColour));
    g.setFont (InstallerFonts::installerLightFont().withHeight (welcomeTextArea.getHeight()));
    g.drawText ("Welcome to the", welcomeTextArea, juce::Justification::centredLeft, true);
}

} // namespace Installer
