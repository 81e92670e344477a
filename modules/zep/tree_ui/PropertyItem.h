/*
    PropertyItem: one property of a node in the property-tree editor, with an editor chosen by
    the property's name: "B" a toggle; "I" and "F" a label taking digits (and a point); "S" and
    any name of two or more characters a label; any other single character none. Names of two
    or more characters are painted beside the editor.

    Owned by its ChildItem. Message thread only: a change of the property made on another
    thread is shown once it has been posted to the message thread.
*/

#pragma once

#include "Item.h"

namespace Zepsonic::ValueTreeUI
{

class PropertyItem : public Item,
                     public juce::ValueTree::Listener,
                     private juce::AsyncUpdater
{
public:
    PropertyItem (juce::ValueTree node, const juce::Identifier& propertyName, int depthOfRow);
    ~PropertyItem() override;

    /** The text of a label converted to the type the property holds now (an absent property
        or another type takes the text itself). */
    static juce::var convertToTypeOf (const juce::var& currentValue, const juce::String& text);

    /** The editor shown for the value: the label, the toggle or none. */
    juce::Component* getValueEditor() const noexcept { return valueEditor; }
    juce::Label& getLabel() noexcept { return label; }
    juce::ToggleButton& getToggle() noexcept { return toggle; }
    const juce::Identifier& getPropertyName() const noexcept { return property; }
    juce::Rectangle<int> getNameArea() const noexcept { return nameArea; }

    /** Shows the property's value in the label and the toggle. */
    void refresh();

    void resized() override;
    void paint (juce::Graphics& g) override;

    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& changedProperty) override;

private:
    void handleAsyncUpdate() override;
    void writeBack();
    void chooseValueEditor();
    void restrictInput (const juce::String& allowedCharacters);

    const juce::Identifier property;
    juce::ValueTree tree;
    juce::Component* valueEditor = nullptr;
    juce::Label label;
    juce::ToggleButton toggle;
    juce::Rectangle<int> nameArea;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertyItem)
};

} // namespace Zepsonic::ValueTreeUI
