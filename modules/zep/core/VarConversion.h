/*
    VarConversion: reads an integer out of a juce::var without undefined behaviour. JUCE turns
    a double var into an int or int64 with a plain cast, which is undefined for a value that is
    not a number, infinite or outside the target's range; peers and settings files can store
    any double. Pure functions, usable on any thread.
*/

#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <optional>
#include <type_traits>

namespace VarConversion
{

/** The integer a var holds as T (an integral type, read through int unless T is int64), or
    nothing when it is a double that has no value of that type. */
template <typename T>
std::optional<T> toInteger (const juce::var& value)
{
    static_assert (std::is_integral_v<T>);
    constexpr bool wide = std::is_same_v<T, juce::int64>;

    if (value.isDouble())
    {
        // Truncation towards zero: the bounds are the first values whose integer part no longer
        // fits.
        const auto d = (double) value;
        const auto lowest = wide ? -9223372036854775808.0 : -2147483649.0;
        const auto beyond = wide ? 9223372036854775808.0 : 2147483648.0;

        if (!std::isfinite (d) || (wide ? d < lowest : d <= lowest) || d >= beyond)
            return std::nullopt;

        if constexpr (wide)
            return (juce::int64) d;
        else
            return (T) (int) d;
    }

    if constexpr (wide)
        return (juce::int64) value;
    else
        return (T) (int) value;
}

/** As toInteger, with `fallback` for a double that has no value of type T. */
template <typename T>
T toIntegerOr (const juce::var& value, T fallback)
{
    return toInteger<T> (value).value_or (fallback);
}

} // namespace VarConversion
