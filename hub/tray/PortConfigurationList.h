/*
    PortConfigurationList: the middle of the tray's popup. For every installed product it offers
    one or two port configurations (one instance, and the product's largest number of instances)
    as check-box rows of which exactly one is ticked; picking a row writes the wanted number of
    ports and the configuration's label into the port-manager tree. With no product installed it
    shows the merger switch instead. When its rows do not fit, it makes the popup taller.

    Built with the popup and deleted with it; does not follow later changes of the tree.
    Message thread only.
*/

#pragma once

#include "MergerPortConfigurationListView.h"
#include "MidiPortManagerProperties.h"
#include "Product.h"
#include "QVObject.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Quorvane
{

class CheckboxWithTextItem;

class PortConfigurationList : public juce::Component,
                              public QVObject
{
public:
    static constexpr int rowHeight = 22;
    static constexpr int firstRowTop = 11;

    /** One configuration: a product at a number of instances, shown as a check-box row. */
    class Item : public juce::Component
    {
    public:
        Item (PortConfigurationList& list, const Product& product, int instances);
        ~Item() override;

        void resized() override;

        /** "<product> (<n>x<ports per instance> Ports)". */
        juce::String getConfigurationString() const;

        /** The number of ports this configuration uses. */
        int getNumPorts() const noexcept { return instances * product.portsPerBank; }

        bool isTicked() const;
        void setTicked (bool shouldBeTicked);

        CheckboxWithTextItem& getCheckbox() noexcept { return *checkbox; }

    private:
        void handleClick();

        std::unique_ptr<CheckboxWithTextItem> checkbox;
        PortConfigurationList& list;
        const Product product;
        const int instances;

        JUCE_DECLARE_NON_COPYABLE (Item)
    };

    /** The height the list needs for k rows. */
    static int getNeededHeight (int numRows) noexcept { return rowHeight * numRows + rowHeight; }

    explicit PortConfigurationList (QuorvaneApp& app);
    ~PortConfigurationList() override;

    /** Builds the rows (or the merger switch) from the installed products. */
    void updateItems();

    void paint (juce::Graphics&) override {}
    void resized() override;

    const juce::OwnedArray<Item>& getItems() const noexcept { return items; }
    MergerPortConfigurationListView* getMergerView() const noexcept { return mergerView.get(); }

private:
    juce::OwnedArray<Item> items;
    MidiPortManagerProperties properties;
    std::unique_ptr<MergerPortConfigurationListView> mergerView;

    JUCE_DECLARE_NON_COPYABLE (PortConfigurationList)
};

} // namespace Quorvane
