#pragma once

// Who holds each of the hub's numbered ports: entry i names the product that holds port i + 1,
// or is empty when the port is free. A plain value type, usable on any thread. Its text form,
// which a property tree stores, is the entries joined with ";".

#include <juce_core/juce_core.h>

namespace Quorvane
{

struct PortAssignmentInfo
{
    juce::StringArray productNames;

    PortAssignmentInfo() = default;
    explicit PortAssignmentInfo (juce::StringArray names) : productNames (std::move (names)) {}

    /** Reads the text form back: split at every ";", empty entries kept; empty text gives no entries. */
    explicit PortAssignmentInfo (const juce::var& value);

    /** The entries joined with ";", nothing before the first or after the last. */
    juce::String toString() const;
    juce::var toVar() const { return juce::var (toString()); }

    /** Two infos are equal when their text forms are equal. */
    bool operator== (const PortAssignmentInfo& other) const { return toString() == other.toString(); }
    bool operator!= (const PortAssignmentInfo& other) const { return ! operator== (other); }
};

} // namespace Quorvane

template <>
struct juce::VariantConverter<Quorvane::PortAssignmentInfo>
{
    static Quorvane::PortAssignmentInfo fromVar (const juce::var& v) { return Quorvane::PortAssignmentInfo (v); }
    static juce::var toVar (const Quorvane::PortAssignmentInfo& info) { return info.toVar(); }
};
