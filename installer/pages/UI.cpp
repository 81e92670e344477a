/*
 * Holds the current page and swaps it when the runtime tree's ChangePage callback fires, building
 * the page the persisted tree names through makePage. The constructor shows the first page while
 * this component still has no size; the final setBounds, taken from the background picture, then
 * calls resized, which stretches the page over the whole area.
 */
#include "installer/pages/UI.h"

#include "installer/pages/InstallPage.h"
#include "installer/pages/InstallerAssets.h"
#include "installer/pages/ResultPage.h"
#include "installer/pages/WelcomePage.h"

#include "WindowsPlatform.h"

UI::UI (const Installer::InstallerSession& sessionToUse, int titleBarHeight)
    : session (sessionToUse)
{
    appProperties.init (session.persistentTree, false);
    appProperties.listenForChanges();
    runtimeProperties.init (session.runtimeTree, false);
    runtimeProperties.listenForChanges();

    runtimeProperties.onChangePage = [weak = juce::WeakReference<UI> (this)]
    {
        if (auto* self = weak.get())
            self->showPage (self->appProperties.getNextPageToShow());
    };

    showPage (appProperties.getNextPageToShow());

    background = InstallerAssets::getImage (InstallerAssets::backgroundGradient);
    // A background 700 high under a 30-pixel title bar gives a content height of 670.
    setBounds (getX(), getY(), background.getWidth(), background.getHeight() - titleBarHeight);
}

UI::~UI()
{
    // Clearing the weak references first makes any later ChangePage callback find no UI.
    masterReference.clear();
    currentPage.reset();
    runtimeProperties.onChangePage = nullptr;
}

std::unique_ptr<Page> UI::makePage (AppProperties::PageType type) const
{
    switch (type)
    {
        case AppProperties::welcome:
            return std::make_unique<Installer::WelcomePage> (session);
        case AppProperties::install:
            // Without administrator rights a new welcome page replaces the one shown, since its
            // type differs from the install type asked for.
            if (WindowsPlatform::isUserAdmin())
                return std::make_unique<Installer::InstallPage> (session);
            return std::make_unique<Installer::WelcomePage> (session);
        case AppProperties::result:
            return std::make_unique<Installer::ResultPage> (session);
    }

    return nullptr;
}

void UI::showPage (AppProperties::PageType type)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (currentPage != nullptr && currentPage->getPageType() == type)
        return;

    // Assigning deletes the previous page, which takes it out of this component; a null page from
    // makePage leaves the current one shown.
    if (auto page = makePage (type))
        currentPage = std::move (page);

    if (currentPage != nullptr)
    {
        currentPage->setVisible (true);
        addChildComponent (currentPage.get());
    }

    resized();
}

void UI::resized()
{
    if (currentPage != nullptr)
        currentPage->setBounds (0, 0, getWidth(), getHeight());
}

void UI::paint (juce::Graphics& g)
{
    if (g.isClipEmpty() || !background.isValid())
        return;

    g.drawImage (background, getLocalBounds().toFloat(), juce::RectanglePlacement (backgroundPlacement));
}
