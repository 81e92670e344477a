#pragma once

// The description an application gives its MIDI application base: name, company and
// version. The base writes it into the application tree only when the name is not empty.

#include <juce_core/juce_core.h>

namespace Quorvane
{

struct ProjectInfoInit
{
    juce::String appName;
    juce::String companyName;
    juce::String versionString;
    int versionInt = 0;
};

} // namespace Quorvane
