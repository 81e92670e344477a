/*
 * Shows a juce::ValueTree in a tree view on the left half and the chosen node's properties in a
 * PropertyTextPanel on the right half. Each choice made by a VTViewItem reaches treeChosen through
 * chosenHandler, which moves the panel to the node and then calls onTreeChosen.
 */
#include "ValueTreeDebugComponent.h"

ValueTreeDebugComponent::ValueTreeDebugComponent (juce::ValueTree root)
    : chosenHandler ([this] (juce::ValueTree node)
                     { treeChosen (std::move (node)); })
{
    rootItem = std::make_unique<VTViewItem> (root, forwardTo (chosenHandler));
    treeView.setRootItem (rootItem.get());
    treeView.setRootItemVisible (true);
    rootItem->setOpen (true);

    addAndMakeVisible (treeView);
    addAndMakeVisible (panel);
    panel.setTree (root);
}

ValueTreeDebugComponent::~ValueTreeDebugComponent()
{
    // rootItem is destroyed before treeView, so the view must let go of it first or it would keep
    // a dangling root item.
    treeView.setRootItem (nullptr);
}

VTViewItem::ChosenFunction ValueTreeDebugComponent::forwardTo (const VTViewItem::ChosenFunction& target)
{
    // Captures target by reference, so target must outlive every item that holds the returned
    // function; here it is the member chosenHandler.
    return [&target] (juce::ValueTree node)
    {
        if (target != nullptr)
            target (std::move (node));
    };
}

void ValueTreeDebugComponent::treeChosen (juce::ValueTree node)
{
    JUCE_ASSERT_MESSAGE_THREAD
    panel.setTree (node);

    if (onTreeChosen != nullptr)
        onTreeChosen (node);
}

void ValueTreeDebugComponent::paint (juce::Graphics& g)
{
    if (isColourSpecified (backgroundColourId))
        g.fillAll (findColour (backgroundColourId));
}

void ValueTreeDebugComponent::resized()
{
    const auto left = juce::jmin (getWidth(), getWidth() / 2);
    treeView.setBounds (2, 2, juce::jmax (left - 4, 0), juce::jmax (getHeight() - 4, 0));
    panel.setBounds (left + 2, 2, juce::jmax (getWidth() - left - 4, 0), juce::jmax (getHeight() - 4, 0));
}
