/*
 * Edits one property of a node through a label or a toggle picked from the property name. Label
 * edits go through writeBack, which converts the text to the type already stored, and toggle
 * clicks store a bool directly. The row listens to its node and refreshes both editors whenever
 * its property changes: at once on the message thread, or by a posted update from any other
 * thread. resized splits the row into a type column, a name column and the editor.
 */
#include "PropertyItem.h"

namespace Zepsonic::ValueTreeUI
{
namespace
{
    constexpr juce::uint32 labelBackground = 0xff2b2b31;
    constexpr int maxTypedCharacters = 100;

    bool isLongName (const juce::String& name)
    {
        // This one test decides both whether a name is painted and whether it gets a label: "AB"
        // qualifies, "B" does not.
        return name.length() >= 2;
    }

    // The widest of the given names in font, rounded up; the first of equal lengths wins.
    int widthOfLongest (const juce::StringArray& names, const juce::Font& font)
    {
        juce::String longest;

        for (const auto& name : names)
            if (name.length() > longest.length())
                longest = name;

        return static_cast<int> (std::ceil (font.getStringWidthFloat (longest)));
    }
} // namespace

PropertyItem::PropertyItem (juce::ValueTree node, const juce::Identifier& propertyName, int depthOfRow)
    : Item (depthOfRow),
      property (propertyName),
      tree (std::move (node))
{
    for (auto colourId : { juce::Label::textColourId, juce::Label::textWhenEditingColourId })
        label.setColour (colourId, juce::Colour (textColour));

    for (auto colourId : { juce::Label::backgroundColourId, juce::Label::backgroundWhenEditingColourId })
        label.setColour (colourId, juce::Colour (labelBackground));

    // Editing starts on a single click, and losing focus keeps the typed text.
    label.setEditable (true, false, false);

    // The label takes the editor's text only after its editor-hidden call, so the edit is
    // written back once the label's text has changed.
    label.onTextChange = [this]
    { writeBack(); };

    // The toggle stores a bool, whatever type the property held before.
    toggle.onClick = [this]
    { tree.setProperty (property, toggle.getToggleState(), nullptr); };

    setInterceptsMouseClicks (false, true);
    chooseValueEditor();

    if (valueEditor != nullptr)
        addAndMakeVisible (*valueEditor);

    tree.addListener (this);
    refresh();
}

PropertyItem::~PropertyItem()
{
    tree.removeListener (this);
    cancelPendingUpdate();
}

void PropertyItem::chooseValueEditor()
{
    const auto name = property.toString();

    // For example, "I" gets a digits-only label, "B" the toggle, "X" no editor, and "B2" a plain
    // label because its name is long.
    if (name == "S" || isLongName (name) || name == "I" || name == "F")
        valueEditor = &label;
    else if (name == "B")
        valueEditor = &toggle;

    // Label makes a new text editor each time editing begins, so the restriction is set again on
    // every show.
    if (name == "I")
        label.onEditorShow = [this]
        { restrictInput ("1234567890"); };
    else if (name == "F")
        label.onEditorShow = [this]
        { restrictInput ("1234567890."); };
}

void PropertyItem::restrictInput (const juce::String& allowedCharacters)
{
    if (auto* editor = label.getCurrentTextEditor())
        editor->setInputRestrictions (maxTypedCharacters, allowedCharacters);
}

juce::var PropertyItem::convertToTypeOf (const juce::var& currentValue, const juce::String& text)
{
    // Bool is tested first: "0" and "abc" store false and "5" stores true; for an int, "3.5"
    // stores 3.
    if (currentValue.isBool())
        return text.getIntValue() != 0;

    if (currentValue.isInt())
        return text.getIntValue();

    if (currentValue.isInt64())
        return text.getLargeIntValue();

    if (currentValue.isDouble())
        return text.getDoubleValue();

    return text;
}

void PropertyItem::writeBack()
{
    // setProperty notifies listeners only when the value differs, so with 3 stored and 3.5 typed
    // no listener call would correct the label.
    tree.setProperty (property, convertToTypeOf (tree[property], label.getText()), nullptr);
    refresh(); // shows what was stored: 3.5 typed for an int reads 3
}

void PropertyItem::refresh()
{
    const auto value = tree[property];
    label.setText (value.toString(), juce::dontSendNotification);
    // dontSendNotification stops these updates from firing onTextChange or onClick and writing the
    // value back.
    toggle.setToggleState (static_cast<bool> (value), juce::dontSendNotification);
}

void PropertyItem::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& changedProperty)
{
    // This listener also hears changes to other properties and to nodes below this one.
    if (node != tree || changedProperty != property)
        return;

    // Components may only be touched on the message thread; posts from other threads are merged
    // into one refresh.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
        refresh();
    else
        triggerAsyncUpdate();
}

void PropertyItem::handleAsyncUpdate()
{
    refresh();
}

void PropertyItem::resized()
{
    const auto width = getWidth();
    const auto parent = tree.getParent();

    juce::StringArray typeNames{ tree.getType().toString() };

    for (const auto& sibling : parent)
        typeNames.add (sibling.getType().toString());

    juce::StringArray propertyNames;

    for (int i = 0; i < tree.getNumProperties(); ++i)
        if (const auto name = tree.getPropertyName (i).toString(); isLongName (name))
            propertyNames.add (name);

    // The type column fits the widest type among the node and its siblings, so the rows of sibling
    // nodes share its width.
    const auto typeColumn = juce::jmin (widthOfLongest (typeNames, font) + 5, width);
    const auto nameColumn = juce::jmin (widthOfLongest (propertyNames, font) + 33, width - typeColumn);

    nameArea = { typeColumn, 0, nameColumn, getHeight() };

    // Width 300, a widest type of 60 and a widest long name of 40 give columns of 65 and 73, and
    // an editor from 138 that is 162 wide.
    if (valueEditor != nullptr)
        valueEditor->setBounds (typeColumn + nameColumn, 0, width - typeColumn - nameColumn, getHeight());
}

void PropertyItem::paint (juce::Graphics& g)
{
    const auto name = property.toString();

    if (!isLongName (name))
        return;

    g.setFont (font);
    g.setColour (juce::Colour (textColour));
    g.drawText (name,
                nameArea.getX() + 5,
                nameArea.getY(),
                juce::jmax (nameArea.getWidth() - 10, 0),
                nameArea.getHeight(),
                juce::Justification::right,
                true);
}

} // namespace Zepsonic::ValueTreeUI
