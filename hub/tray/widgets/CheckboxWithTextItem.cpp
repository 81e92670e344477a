/*
 * Implements the tray check box. Each constructor sets up the value, loads the style's image pair
 * and sets the label colours: the first keeps a private value that nothing listens to, the second
 * binds to an outside value. resized splits the bounds into a checkbox square and a text area.
 * paint draws the image for isShownChecked and the label, shrunk by fitTextHeight to fit the text
 * area. clicked writes the negated value back, so the value, not the button's toggle state, drives
 * each redraw.
 */
#include "CheckboxWithTextItem.h"

#include "PartiscopeAssets.h"

namespace Quorvane
{
namespace
{
    std::unique_ptr<juce::Drawable> makeDrawable (const char* data, int size)
    {
        return juce::Drawable::createFromImageData (data, (size_t) size);
    }
} // namespace

CheckboxWithTextItem::CheckboxWithTextItem (const juce::String& labelText,
                                            const juce::Font& labelFont,
                                            std::function<void()> onClickFunction,
                                            int style)
    : checkboxStyle (style), text (labelText), font (labelFont)
{
    // onClick is the inherited Button callback. The value here is never bound, so it reads as void
    // and the box starts unchecked.
    onClick = std::move (onClickFunction);
    initDefaultCheckboxDrawables();
    setDefaultColours();
}

CheckboxWithTextItem::CheckboxWithTextItem (const juce::String& labelText,
                                            const juce::Value& valueToBind,
                                            const juce::Font& labelFont,
                                            std::unique_ptr<juce::Drawable> uncheckedImage,
                                            std::unique_ptr<juce::Drawable> checkedImage)
    : text (labelText), font (labelFont), textHeightFactor (1.3f)
{
    // referTo shares the source, so clicks write through to it and outside changes reach
    // valueChanged.
    value.referTo (valueToBind);
    value.addListener (this);

    initDefaultCheckboxDrawables();
    // The toggle state mirrors the value only once here; later, paint reads the value itself.
    setToggleState ((bool) value.getValue(), juce::dontSendNotification);
    setDefaultColours();
    // The given images replace the dark pair loaded just above, because checkboxStyle is still
    // darkStyle. A null image makes paint draw nothing for that state.
    uncheckedDrawable = std::move (uncheckedImage);
    checkedDrawable = std::move (checkedImage);
}

CheckboxWithTextItem::~CheckboxWithTextItem()
{
    value.removeListener (this);
}

void CheckboxWithTextItem::setDefaultColours()
{
    setColour (textColourOnId, juce::Colours::white);
    setColour (textColourOffId, juce::Colours::grey);
}

void CheckboxWithTextItem::initDefaultCheckboxDrawables()
{
    struct ImagePair
    {
        const char* unchecked;
        int uncheckedSize;
        const char* checked;
        int checkedSize;
    };

    static const ImagePair pairs[] = {
        { PartiscopeAssets::checkbox_svg, PartiscopeAssets::checkbox_svgSize, PartiscopeAssets::checkboxSelected_svg, PartiscopeAssets::checkboxSelected_svgSize },
        { PartiscopeAssets::checkboxLight_svg, PartiscopeAssets::checkboxLight_svgSize, PartiscopeAssets::checkboxSelectedLight_svg, PartiscopeAssets::checkboxSelectedLight_svgSize },
        { PartiscopeAssets::checkbox_svg, PartiscopeAssets::checkbox_svgSize, PartiscopeAssets::checkboxSelectedGreen_svg, PartiscopeAssets::checkboxSelectedGreen_svgSize },
    };

    // An out-of-range style keeps whatever images are held, such as the ones passed to the bound
    // constructor.
    if (checkboxStyle < 0 || checkboxStyle >= (int) std::size (pairs))
        return;

    const auto& pair = pairs[checkboxStyle];
    uncheckedDrawable = makeDrawable (pair.unchecked, pair.uncheckedSize);
    checkedDrawable = makeDrawable (pair.checked, pair.checkedSize);
}

void CheckboxWithTextItem::setTextHeightFactor (float newFactor)
{
    textHeightFactor = newFactor;
    resized();
    repaint();
}

void CheckboxWithTextItem::setCheckboxSizeFactor (float newFactor)
{
    checkboxSizeFactor = newFactor;
    resized();
    repaint();
}

bool CheckboxWithTextItem::isShownChecked() const
{
    // != on two bools is exclusive-or: a true value with inverted true shows unchecked.
    return (bool) value.getValue() != inverted;
}

juce::Colour CheckboxWithTextItem::getLabelColour() const
{
    const auto shown = isShownChecked();

    if (useCustomColours)
        return shown ? customCheckedColour : customUncheckedColour;

    return findColour (shown ? textColourOnId : textColourOffId);
}

float CheckboxWithTextItem::getStartTextHeight() const
{
    // Example: a text area 20 high with factor 1.3 starts at 26; a fixedTextHeight of 12 overrides
    // that.
    return fixedTextHeight > 0.0f ? fixedTextHeight : textArea.getHeight() * textHeightFactor;
}

float CheckboxWithTextItem::getFittedTextHeight() const
{
    return fitTextHeight (font, text, getStartTextHeight(), textArea.getWidth());
}

float CheckboxWithTextItem::fitTextHeight (const juce::Font& font, const juce::String& text, float startHeight, float availableWidth)
{
    // Each step starts again from the start height, so no rounding error piles up over the
    // steps. JUCE never makes a font lower than 0.1, so without the lower bound a box no
    // wider than it is high would shrink forever.
    auto fitted = font;
    fitted.setHeight (startHeight);

    // Example: a start of 20 on a label that is too wide tries 19.9, 19.8 and so on. It stops when
    // the label fits or the next step would fall below minimumTextHeight, and returns the last
    // height set.
    for (int step = 1; fitted.getStringWidthFloat (text) > availableWidth; ++step)
    {
        const auto next = startHeight - 0.1f * (float) step;

        if (next < minimumTextHeight)
            break;

        fitted.setHeight (next);
    }

    return fitted.getHeight();
}

void CheckboxWithTextItem::paint (juce::Graphics& g)
{
    const auto shown = isShownChecked();

    // With no image for the shown state, only the label is drawn.
    if (auto* drawable = shown ? checkedDrawable.get() : uncheckedDrawable.get())
        drawable->drawWithin (g, checkboxArea, juce::RectanglePlacement::stretchToFit, 1.0f);

    g.setColour (getLabelColour());
    g.setFont (font.withHeight (getFittedTextHeight()));
    // The final true lets drawText end a label that still does not fit in an ellipsis.
    g.drawText (text, textArea, juce::Justification::centredLeft, true);
}

void CheckboxWithTextItem::resized()
{
    ThreadSafeButton::resized();

    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    // Example: at 200 by 20 with size factor 0.8, square is 20, edge is 16 and the checkbox is {2,
    // 2, 16, 16}. Edge follows the height, and the box is centred within the left square.
    const auto square = juce::jmin (w, h);
    const auto edge = h * checkboxSizeFactor;

    checkboxArea = { (square - edge) / 2.0f, (h - edge) / 2.0f, edge, edge };

    // The gap is capped by the width left after the square, so the text area's width never goes
    // negative. At 200 by 20 the gap is min(180, 10) = 10, giving a text area of {30, textYOffset,
    // 170, 20}.
    const auto gap = juce::jmin (w - square, h * textGapFactor);
    textArea = { square + gap, textYOffset, w - square - gap, h };
}

void CheckboxWithTextItem::clicked (const juce::ModifierKeys& modifiers)
{
    // The new state comes from the value, not the toggle state, so it stays right even when the
    // two differ.
    auto newState = !(bool) value.getValue();

    // A filter that returns the old state leaves the value as it was.
    if (valueFilter)
        newState = valueFilter (newState);

    // Assigning writes through to a bound source and notifies its listeners.
    value = newState;

    if (onClickWithModifiers)
        onClickWithModifiers (modifiers);
}

void CheckboxWithTextItem::valueChanged (juce::Value&)
{
    // A repaint is enough, because paint reads the value directly.
    repaint();
}

} // namespace Quorvane
