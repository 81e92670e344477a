/*
    CheckboxWithTextItem: the tray's check box, a toggle button that draws a small check-box
    image at its left and a one-line label beside it, shrinking the label's font until the
    label fits. The checked state lives in a juce::Value: one of its own, or one bound to a
    property of a property tree (then the item follows it). The image and the label colour
    show the value (exclusive-or `inverted`), never the button's own toggle state.

    Owned by its parent component (a port-configuration row, the input-device list).
    Message thread only.
*/

#pragma once

#include "ThreadSafeButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Quorvane
{

class CheckboxWithTextItem : public Zepsonic::ThreadSafeButton,
                             public juce::Value::Listener
{
public:
    enum ColourIds
    {
        textColourOnId = 0x20002001,  // label of the checked look
        textColourOffId = 0x20002002, // label of the unchecked look
    };

    /** Image sets of checkboxStyle. */
    enum Style
    {
        darkStyle = 0,
        lightStyle = 1,
        greenStyle = 2,
    };

    /** Labels are never drawn smaller than this; a label that still does not fit ends in an
        ellipsis. */
    static constexpr float minimumTextHeight = 4.0f;

    /** With a state of its own (void, so unchecked), not listened to. onClickFunction becomes
        the button's onClick. */
    CheckboxWithTextItem (const juce::String& labelText,
                          const juce::Font& labelFont,
                          std::function<void()> onClickFunction,
                          int style = darkStyle);

    /** Bound to the value's source (a click writes through to it) and following it. The two
        drawables replace the dark style's images. */
    CheckboxWithTextItem (const juce::String& labelText,
                          const juce::Value& valueToBind,
                          const juce::Font& labelFont,
                          std::unique_ptr<juce::Drawable> uncheckedImage,
                          std::unique_ptr<juce::Drawable> checkedImage);

    ~CheckboxWithTextItem() override;

    /** Loads the image pair of checkboxStyle anew; other styles keep the images held. */
    void initDefaultCheckboxDrawables();

    void setTextHeightFactor (float newFactor);
    void setCheckboxSizeFactor (float newFactor);

    /** Whether the item shows its checked look: the value exclusive-or `inverted`. */
    bool isShownChecked() const;

    /** The label colour of the shown state. */
    juce::Colour getLabelColour() const;

    /** The label's font height before shrinking: fixedTextHeight, or the factor's share. */
    float getStartTextHeight() const;

    /** The height the label is drawn at: the start height, less as many steps of 0.1 as it
        takes for the label to fit the text area, but not below minimumTextHeight. */
    float getFittedTextHeight() const;

    /** Pure rule behind getFittedTextHeight. */
    static float fitTextHeight (const juce::Font& font, const juce::String& text, float startHeight, float availableWidth);

    juce::Rectangle<float> getCheckboxArea() const noexcept { return checkboxArea; }
    juce::Rectangle<float> getTextArea() const noexcept { return textArea; }
    const juce::Drawable* getUncheckedDrawable() const noexcept { return uncheckedDrawable.get(); }
    const juce::Drawable* getCheckedDrawable() const noexcept { return checkedDrawable.get(); }
    const juce::String& getText() const noexcept { return text; }
    const juce::Font& getFont() const noexcept { return font; }
    juce::Value& getValueObject() noexcept { return value; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    using juce::Button::clicked;
    void clicked (const juce::ModifierKeys& modifiers) override;
    void valueChanged (juce::Value& changedValue) override;

    //==============================================================================
    // Set directly by the owner, which repaints afterwards.

    /** Maps the state a click proposes to the state that is stored. */
    std::function<bool (bool)> valueFilter;

    /** Called after every click with the click's modifier keys. */
    std::function<void (const juce::ModifierKeys&)> onClickWithModifiers;

    bool inverted = false;
    float textGapFactor = 0.5f;
    int checkboxStyle = darkStyle;
    float textYOffset = 0.0f;
    float fixedTextHeight = -1.0f; // used when greater than 0
    juce::Colour customCheckedColour;
    juce::Colour customUncheckedColour;
    bool useCustomColours = false;

private:
    juce::Value value;
    juce::String text;
    juce::Font font;
    float textHeightFactor = 1.0f;
    float checkboxSizeFactor = 1.0f;
    std::unique_ptr<juce::Drawable> uncheckedDrawable;
    std::unique_ptr<juce::Drawable> checkedDrawable;
    juce::Rectangle<float> checkboxArea;
    juce::Rectangle<float> textArea;

    void setDefaultColours();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CheckboxWithTextItem)
};

} // namespace Quorvane
