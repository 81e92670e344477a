/*
 * Builds one check-box row per offered configuration of each installed product, or the merger view
 * when none is installed, and keeps one row ticked. Each Item holds a reference to its list,
 * through which a click reaches the other rows and the port-manager properties. The constructor
 * initialises those properties before updateItems, since building the rows reads the stored
 * configuration. resized lays the rows out, or first asks the tray window to grow when they do not
 * fit.
 */
#include "PortConfigurationList.h"

#include "Appearance.h"
#include "CheckboxWithTextItem.h"
#include "HubSystemTrayWindow.h"
#include "PartiscopeFonts.h"
#include "QuorvaneApp.h"

namespace Quorvane
{
namespace
{
    juce::Font getRowFont()
    {
        return Partiscope::Fonts::Roboto().withPointHeight (13.0f);
    }
} // namespace

//==============================================================================
PortConfigurationList::Item::Item (PortConfigurationList& owner, const Product& productToOffer, int numInstances)
    : list (owner),
      product (productToOffer),
      instances (numInstances)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto dark = StatusBar::Appearance::isDark();

    // The click callback captures this; the Item owns the checkbox, so the callback cannot outlive
    // the row.
    checkbox = std::make_unique<CheckboxWithTextItem> (
        getConfigurationString(),
        getRowFont(),
        [this]
        { handleClick(); },
        dark ? CheckboxWithTextItem::darkStyle : CheckboxWithTextItem::lightStyle);
    addAndMakeVisible (*checkbox);

    checkbox->setCheckboxSizeFactor (0.6f);
    checkbox->setTextHeightFactor (0.7f);

    const auto textColour = dark ? juce::Colours::white : juce::Colours::black;
    checkbox->setColour (CheckboxWithTextItem::textColourOnId, textColour);
    checkbox->setColour (CheckboxWithTextItem::textColourOffId, textColour);

    // The row whose label matches the stored configuration starts ticked, so the popup opens
    // showing the current choice.
    if (getConfigurationString() == list.properties.getPortConfiguration())
        setTicked (true);
}

PortConfigurationList::Item::~Item() = default;

void PortConfigurationList::Item::resized()
{
    checkbox->setBounds (getLocalBounds());
}

juce::String PortConfigurationList::Item::getConfigurationString() const
{
    return getConfigurationLabel (product, instances);
}

bool PortConfigurationList::Item::isTicked() const
{
    return checkbox->getToggleState();
}

void PortConfigurationList::Item::setTicked (bool shouldBeTicked)
{
    checkbox->setToggleState (shouldBeTicked, juce::sendNotification);
}

void PortConfigurationList::Item::handleClick()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (!isTicked())
    {
        // Exactly one row stays ticked: a click on the ticked row ticks it again.
        for (auto* item : list.items)
            if (item->isTicked())
                return;

        setTicked (true);
        return;
    }

    // A newly ticked row unticks all others and stores its port count, instances times ports per
    // bank: 2 instances of a product with 8 ports per bank store 16.
    for (auto* item : list.items)
        if (item != this)
            item->setTicked (false);

    list.properties.setValue<int> (getNumPorts(), MidiPortManagerProperties::WantedNumOutputsId, false);
    list.properties.setPortConfiguration (getConfigurationString());
}

//==============================================================================
PortConfigurationList::PortConfigurationList (QuorvaneApp& app)
    : juce::Component ("PortConfigurationList"),
      QVObject (app, 0)
{
    JUCE_ASSERT_MESSAGE_THREAD

    properties.init (app.appProperties.state, true, false);
    updateItems();
}

PortConfigurationList::~PortConfigurationList() = default;

void PortConfigurationList::updateItems()
{
    JUCE_ASSERT_MESSAGE_THREAD

    items.clear();
    // items.clear() has already deleted the previous rows, so a second call rebuilds rather than
    // appends.
    const auto installed = getInstalledProducts();

    // Nothing chosen yet (a first start): the first configuration that uses the ports made
    // counts as the choice, and is stored as it.
    if (properties.getPortConfiguration().isEmpty())
        if (const auto label = findConfigurationLabel (installed, properties.getNumOutputs()); label.isNotEmpty())
            properties.setPortConfiguration (label);

    for (const auto& product : installed)
        for (const auto instances : getOfferedInstanceCounts (product))
            addAndMakeVisible (items.add (new Item (*this, product, instances)));

    // The merger view is only built when no product is installed; it is initialised and laid out
    // at once.
    if (!installed.isEmpty())
        return;

    mergerView = std::make_unique<MergerPortConfigurationListView> (getApp());
    mergerView->init();
    addAndMakeVisible (*mergerView);
    resized();
}

void PortConfigurationList::resized()
{
    if (mergerView != nullptr)
        mergerView->setBounds (getLocalBounds());

    // getNeededHeight counts one extra row: 3 rows need 22 * 3 + 22 = 88, so a list 60 high misses
    // 28.
    const auto missing = getNeededHeight (items.size()) - getHeight();

    if (missing > 0)
    {
        if (auto* window = findParentComponentOfClass<HubSystemTrayWindow>())
        {
            // The window only grows when its default height plus the shortfall exceeds its current
            // height, and this pass then returns without placing the rows.
            if (HubSystemTrayWindow::defaultHeight + missing > window->getHeight())
            {
                window->placeNearMouse (HubSystemTrayWindow::defaultHeight + missing);
                return;
            }
        }
    }

    // Rows stack 22 high from 11 below the top: the first spans 11 to 33, the second 33 to 55.
    auto area = getLocalBounds().withTrimmedTop (firstRowTop);

    for (auto* item : items)
        item->setBounds (area.removeFromTop (rowHeight));
}

} // namespace Quorvane
