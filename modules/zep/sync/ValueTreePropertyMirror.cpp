/*
 * Listens to two trees and copies one property between their root nodes. A change on either root
 * is written to the other. The copying flag turns the listener call raised by that write into a
 * no-op.
 */
#include "ValueTreePropertyMirror.h"

ValueTreePropertyMirror::ValueTreePropertyMirror (juce::ValueTree firstTreeToMirror,
                                                  juce::ValueTree secondTreeToMirror,
                                                  const juce::Identifier& propertyToMirror)
    : firstTree (std::move (firstTreeToMirror)),
      secondTree (std::move (secondTreeToMirror)),
      mirroredProperty (propertyToMirror)
{
    firstTree.addListener (this);
    secondTree.addListener (this);
}

ValueTreePropertyMirror::~ValueTreePropertyMirror()
{
    secondTree.removeListener (this);
    firstTree.removeListener (this);
}

void ValueTreePropertyMirror::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    // Skips other properties and the echo of this mirror's own write.
    if (property != mirroredProperty || copying)
        return;

    // The listener also hears of descendants' changes; they match neither root and are ignored.
    if (node == firstTree)
        copyProperty (firstTree, secondTree);
    else if (node == secondTree)
        copyProperty (secondTree, firstTree);
}

void ValueTreePropertyMirror::copyProperty (const juce::ValueTree& from, juce::ValueTree& to)
{
    // The flag is reset when the scope ends, even if setProperty throws.
    const juce::ScopedValueSetter<bool> guard (copying, true);
    to.setProperty (mirroredProperty, from.getProperty (mirroredProperty), nullptr);
}
