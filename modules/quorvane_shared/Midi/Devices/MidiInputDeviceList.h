#pragma once

// Keeps the system's MIDI inputs as the runtime tree's "MidiInputDeviceListProperties" list:
// one entry per input, sorted by name. Inputs whose name ends in a match of the exclude
// pattern (the hub's numbered ports) get no entry; those ending in a match of the hide pattern
// (the loopback port) are listed with "IsHidden" true. Follows the inputs through its own
// scanner. Owned by the hub's server. Message thread only.

#include "MidiDeviceScanner.h"
#include "MidiInputDeviceListCallbacks.h"

#include <regex>

namespace Quorvane
{

class MidiInputDeviceList : public QVObject
{
public:
    /** The flag has no effect in the hub; the patterns use the ECMAScript grammar. */
    MidiInputDeviceList (QuorvaneApp& app, bool flag, const juce::String& excludePattern,
                         const juce::String& hidePattern);
    ~MidiInputDeviceList() override;

    /** True when the pattern's first match in the name ends at the name's last character. */
    static bool matchesAtEnd (const std::regex& pattern, const juce::String& name);

    MidiDeviceScanner& getScanner() { return *scanner; }

    /** Callbacks on the list tree; the server fills some of its members. */
    MidiInputDeviceListCallbacks listProperties;

private:
    void purgeForgottenDevices();
    void deviceAppeared (const juce::MidiDeviceInfo& info);
    void deviceDisappeared (const juce::MidiDeviceInfo& info);

    std::regex excludePattern;
    std::regex hidePattern;
    std::unique_ptr<MidiDeviceScanner> scanner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiInputDeviceList)
};

} // namespace Quorvane
