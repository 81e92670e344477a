/*
    ValueWrapper: listens to a juce::Value and keeps an atomic copy of it, so that a thread
    other than the message thread can read the value without touching the tree; calls
    onValueChanged after each change.

    Owned by the part that binds `value` to a property (the merger binds its switch). The
    listener callback runs on the message thread; `cachedValue` may be read on any thread.
*/

#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>

template <typename ValueType>
class ValueWrapper : public juce::Value::Listener
{
public:
    ValueWrapper()
    {
        value.addListener (this);
    }

    ~ValueWrapper() override
    {
        value.removeListener (this);
    }

    /** Refreshes the copy from `value`, then reports the changed value. The owner may call it
        directly with `value` to refresh the copy at once. */
    void valueChanged (juce::Value& changed) override
    {
        cachedValue = static_cast<ValueType> (value.getValue());

        if (onValueChanged)
            onValueChanged (static_cast<ValueType> (changed.getValue()));
    }

    /** The copy, for any thread. */
    ValueType get() const noexcept { return cachedValue.load(); }

    std::function<void (ValueType)> onValueChanged;
    juce::Value value;
    std::atomic<ValueType> cachedValue{ ValueType() };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueWrapper)
};
