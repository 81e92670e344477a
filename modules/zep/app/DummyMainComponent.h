/*
    DummyMainComponent: the placeholder main component of an application that supplies none.
    600 by 400 pixels, tells the developer what to override. Message thread only.
*/

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Zepsonic
{

class DummyMainComponent : public juce::Component
{
public:
    static const juce::String placeholderText;

    DummyMainComponent();

    void paint (juce::Graphics& g) override;
    void resized() override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DummyMainComponent)
};

} // namespace Zepsonic
