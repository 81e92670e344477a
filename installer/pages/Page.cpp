/*
 * Sets up the header shared by the pages. The constructor wraps the session's persisted and
 * runtime trees (both listening, so derived pages can hang callbacks on them) and its manifest
 * (not listening), and loads the icon; resized fixes the header areas and paint draws the icon,
 * name and version in them.
 */
#include "installer/pages/Page.h"

#include "installer/pages/InstallerAssets.h"
#include "installer/pages/InstallerFonts.h"

Page::Page (const Installer::InstallerSession& sessionToUse, AppProperties::PageType type)
    : pageType (type),
      session (sessionToUse)
{
    appProperties.init (session.persistentTree, false);
    appProperties.listenForChanges();
    runtimeProperties.init (session.runtimeTree, false);
    runtimeProperties.listenForChanges();
    manifest.init (session.manifestTree, false);

    installerIcon = InstallerAssets::getImage (InstallerAssets::installerIcon);
}

Page::~Page()
{
    installerIcon = {};
}

Page::HeaderLayout Page::getHeaderLayout (int width)
{
    const auto w = (float) width;
    // The icon sits at a fixed x of 424 whatever the width; title and subtitle keep 55 pixels on
    // each side, so a page 900 wide gives them 790.
    return { { 424.0f, 0.0f, 46.0f, 46.0f },
             { 55.0f, 50.0f, w - 110.0f, 37.0f },
             { 55.0f, 100.0f, w - 110.0f, 20.0f } };
}

void Page::layOutHeader()
{
    const auto header = getHeaderLayout (getWidth());
    iconArea = header.iconArea;
    titleArea = header.titleArea;
    subtitleArea = header.subtitleArea;
}

void Page::resized()
{
    layOutHeader();
}

void Page::paint (juce::Graphics& g)
{
    if (installerIcon.isValid())
        g.drawImage (installerIcon, iconArea, juce::RectanglePlacement::centred);

    g.setColour (juce::Colour (textColour));
    // Each text's font height equals its area's height: 37 for the title, 20 for the subtitle.
    g.setFont (InstallerFonts::installerBoldFont().withHeight (titleArea.getHeight()));
    g.drawText (manifest.getAppName(), titleArea, juce::Justification::centredLeft, true);

    g.setFont (InstallerFonts::installerLightFont().withHeight (subtitleArea.getHeight()));
    g.drawText ("Installer v" + manifest.getAppVersion(), subtitleArea, juce::Justification::centredLeft, true);
}
