/*
    ValueTreeWrapper: base of every property schema. It holds one shared juce::ValueTree of a
    fixed type and gives typed reads that repair missing or mistyped properties, synchronous
    writes that can leave the writer out of the notification, and writes that any thread may
    post to the message thread.

    A schema (XxxProperties) derives from it, names its type and keys and writes the defaults of
    a new tree in initValueTree(). A callbacks class (XxxCallbacks) derives from the schema and
    calls startListening() in its constructor; the destructor then removes the listener.

    Owned by whoever builds the schema object. Every function runs on the message thread except
    setAsync, which any thread may call while `state` is not being re-pointed.
*/

#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <optional>
#include <type_traits>
#include <utility>

#include "IdentifierWithDefaultValue.h"
#include "VarConversion.h"

namespace ValueTreeWrapperDetail
{
template <typename T, typename = void>
struct HasEquality : std::false_type
{
};

template <typename T>
struct HasEquality<T, std::void_t<decltype (std::declval<const T&>() == std::declval<const T&>())>> : std::true_type
{
};

/** How a value of type T is stored in a tree and read back. Plain types use JUCE's own var
    conversions (a float is widened to a double); a value type of our own goes through its
    juce::VariantConverter specialisation, which its header provides. */
template <typename T>
juce::var toVar (const T& value)
{
    if constexpr (std::is_same_v<T, float>)
        return juce::var ((double) value);
    else if constexpr (std::is_same_v<T, juce::var>)
        return value;
    else if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, juce::String>)
        return juce::var (value);
    else
        return juce::VariantConverter<T>::toVar (value);
}

template <typename T>
constexpr bool isInteger = std::is_integral_v<T> && !std::is_same_v<T, bool>;

template <typename T>
T fromVar (const juce::var& v)
{
    if constexpr (std::is_same_v<T, juce::var>)
        return v;
    else if constexpr (std::is_same_v<T, bool>)
        return (bool) v;
    else if constexpr (std::is_same_v<T, float>)
        return (float) (double) v;
    else if constexpr (std::is_same_v<T, double>)
        return (double) v;
    else if constexpr (isInteger<T>)
        return VarConversion::toIntegerOr<T> (v, T{});
    else if constexpr (std::is_same_v<T, juce::String>)
        return v.toString();
    else
        return juce::VariantConverter<T>::fromVar (v);
}

/** The stored value as T, or nothing for a double that has no integer value of type T. */
template <typename T>
std::optional<T> fromVarIfRepresentable (const juce::var& v)
{
    if constexpr (isInteger<T>)
        return VarConversion::toInteger<T> (v);
    else
        return fromVar<T> (v);
}

/** Equality used to decide whether a write left the value as it was: the type's own == (a
    float NaN is never equal), or else the text of the stored forms. */
template <typename T>
bool isSameValue (const T& a, const T& b)
{
    if constexpr (std::is_same_v<T, juce::var> || HasEquality<T>::value)
        return a == b;
    else
        return toVar (a).toString() == toVar (b).toString();
}
} // namespace ValueTreeWrapperDetail

class ValueTreeWrapper : public juce::ValueTree::Listener
{
public:
    /** Adopts `tree` only when it is valid and of type `schemaType`; never searches its children. */
    ValueTreeWrapper (const juce::Identifier& schemaType, const juce::ValueTree& tree);

    /** Shares the same tree; the copy is not registered as a listener. */
    ValueTreeWrapper (const ValueTreeWrapper& other);
    ValueTreeWrapper& operator= (const ValueTreeWrapper&) = delete;

    ~ValueTreeWrapper() override;

    static const juce::Identifier UuidId;

    //==============================================================================
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override {}
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override {}
    void valueTreeParentChanged (juce::ValueTree&) override {}

    virtual bool copyPropertiesFrom (const juce::ValueTree& source, juce::ValueTree& destination) const;
    virtual bool copyChildrenFrom (const juce::ValueTree& source, juce::ValueTree& destination) const;
    virtual bool shouldAlwaysBeCopied() const;
    virtual bool excludedFromApplying() const;

    /** Writes the defaults into a newly created `state`. */
    virtual void initValueTree() = 0;

    /** Called after the wrapper has adopted an existing tree. */
    virtual void processValueTree() {}

    /** The callbacks constructors call this with true. */
    virtual void implementCallbacks (bool) {}

    //==============================================================================
    /** Points the wrapper at `tree`, one of its direct children, or a new tree (see the
        case table in the implementation). */
    void init (juce::ValueTree tree, bool createIfMissing, bool resetIfMissing = false);

    /** Typed read; a missing or incompatible property is first replaced by the key's default,
        and every listener of the tree hears of that repair. */
    template <typename T>
    T getValue (const IdentifierWithDefaultValue& key) const
    {
        JUCE_ASSERT_MESSAGE_THREAD
        const auto stored = readRepaired (key);

        // A stored double with no integer value of type T (not a number, infinite, out of
        // range) reads as the key's default.
        if constexpr (ValueTreeWrapperDetail::isInteger<T>)
            return VarConversion::toIntegerOr<T> (stored, VarConversion::toIntegerOr<T> (key.defaultValue, T{}));
        else
            return ValueTreeWrapperDetail::fromVar<T> (stored);
    }

    /** Synchronous write. With notifySelf false this wrapper is skipped, every other listener
        hears of the change. With notifyOnlyOnChange false an unchanged value is reported too. */
    template <typename T>
    void setValue (T value, juce::Identifier key, bool notifySelf = true)
    {
        JUCE_ASSERT_MESSAGE_THREAD

        if (!state.isValid())
            return;

        writeValue (state, value, key, !notifyOnlyOnChange, notifySelf ? nullptr : this);
    }

    void setValue (const char* value, juce::Identifier key, bool notifySelf = true)
    {
        setValue (juce::String (value), key, notifySelf);
    }

    /** Posts the write to the message thread, also when called there. The posted closure holds
        its own tree handle, so it is applied even when this wrapper is gone by then. With
        onlyIfChanged false every listener hears of the key even when the value stays the same. */
    template <typename T>
    void setAsync (T value, const juce::Identifier& key, bool onlyIfChanged = false)
    {
        auto tree = state;

        if (!tree.isValid())
            return;

        juce::MessageManager::callAsync ([tree, value = std::move (value), key, onlyIfChanged]() mutable
                                         { writeValue (tree, value, key, !onlyIfChanged, nullptr); });
    }

    void setAsync (const char* value, const juce::Identifier& key, bool onlyIfChanged = false)
    {
        setAsync (juce::String (value), key, onlyIfChanged);
    }

    /** A juce::Value bound to the property, for widgets; a missing, void or undefined property
        first receives the default. Unbound when the wrapper holds no tree. */
    juce::Value getValueRef (const IdentifierWithDefaultValue& key) const;

    //==============================================================================
    juce::ValueTree state;
    juce::Identifier type;
    bool notifyOnlyOnChange = true;
    bool listening = false;

    /** Whether a stored value may stand for a key whose default is `defaultValue`. */
    static bool isCompatible (const juce::var& stored, const juce::var& defaultValue);

protected:
    /** For callbacks constructors: implementCallbacks (true), then sets `listening` and
        registers this wrapper as a listener of `state`, which the destructor removes again.
        The listener follows `state` when init() points it at another tree. */
    void startListening();

private:
    /** The write behind setValue and setAsync; touches nothing but the tree handle it is given.
        With reportUnchanged a value that stays the same is reported to every listener (JUCE
        itself reports only changes); listenerToExclude, when set, does not hear of a change. */
    template <typename T>
    static void writeValue (juce::ValueTree& tree,
                            const T& value,
                            const juce::Identifier& key,
                            bool reportUnchanged,
                            juce::ValueTree::Listener* listenerToExclude)
    {
        // A key that was missing is added by this write, which JUCE reports itself: reporting it
        // once more would send its first value twice.
        const auto wasSame = reportUnchanged && tree.hasProperty (key) && isStoredAs (tree.getProperty (key), value);

        tree.setPropertyExcludingListener (listenerToExclude, key, ValueTreeWrapperDetail::toVar (value), nullptr);

        if (wasSame)
            tree.sendPropertyChangeMessage (key);
    }

    /** Whether the stored var already holds `value`; a stored double with no value of an
        integer T is never the same. */
    template <typename T>
    static bool isStoredAs (const juce::var& stored, const T& value)
    {
        const auto previous = ValueTreeWrapperDetail::fromVarIfRepresentable<T> (stored);
        return previous.has_value() && ValueTreeWrapperDetail::isSameValue (*previous, value);
    }

    juce::var readRepaired (const IdentifierWithDefaultValue& key) const;

    JUCE_LEAK_DETECTOR (ValueTreeWrapper)
};
