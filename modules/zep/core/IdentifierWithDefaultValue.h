/*
    IdentifierWithDefaultValue: a property key paired with the value a read falls back to.

    Schemas declare their keys as static constants of this type. Reading a key through
    ValueTreeWrapper::getValue writes the default into the tree when the property is missing
    or holds a value of an incompatible type. Immutable after construction, so any thread may
    read it.
*/

#pragma once

#include <juce_core/juce_core.h>

struct IdentifierWithDefaultValue
{
    IdentifierWithDefaultValue (const juce::Identifier& identifier, const juce::var& defaultVar)
        : id (identifier), defaultValue (defaultVar)
    {
    }

    IdentifierWithDefaultValue (const char* name, const juce::var& defaultVar)
        : id (name), defaultValue (defaultVar)
    {
    }

    /** Lets a key stand wherever a plain property name is expected. */
    operator const juce::Identifier&() const noexcept { return id; }

    const juce::Identifier& getIdentifier() const noexcept { return id; }

    bool operator== (const juce::Identifier& other) const noexcept { return id == other; }
    bool operator!= (const juce::Identifier& other) const noexcept { return id != other; }

    juce::Identifier id;
    juce::var defaultValue;
};

inline bool operator== (const juce::Identifier& a, const IdentifierWithDefaultValue& b) noexcept
{
    return a == b.id;
}
inline bool operator!= (const juce::Identifier& a, const IdentifierWithDefaultValue& b) noexcept
{
    return a != b.id;
}
