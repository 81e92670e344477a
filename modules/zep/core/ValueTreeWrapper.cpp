/*
 * Implements how a wrapper picks its tree and how reads repair what is stored. The constructor
 * adopts only a tree of the wrapper's own type, while init also looks one level down, and can
 * build a fresh tree filled with defaults and attach it. readRepaired and getValueRef write a
 * key's default into the shared tree when the stored value is unusable, so every listener of that
 * tree hears of the repair. isCompatible decides what counts as usable, using the local kind
 * helpers.
 */
#include "ValueTreeWrapper.h"

const juce::Identifier ValueTreeWrapper::UuidId ("Uuid");

namespace
{
enum class VarKind
{
    voidValue,
    undefined,
    intValue,
    int64Value,
    boolValue,
    doubleValue,
    string,
    array,
    binary,
    method,
    object,
    unknown
};

VarKind kindOf (const juce::var& v)
{
    // Arrays and binary blocks also count as objects in JUCE, so they are asked first.
    struct Probe
    {
        bool (juce::var::*test)() const noexcept;
        VarKind kind;
    };

    static const Probe probes[] = {
        { &juce::var::isVoid, VarKind::voidValue },
        { &juce::var::isUndefined, VarKind::undefined },
        { &juce::var::isInt, VarKind::intValue },
        { &juce::var::isInt64, VarKind::int64Value },
        { &juce::var::isBool, VarKind::boolValue },
        { &juce::var::isDouble, VarKind::doubleValue },
        { &juce::var::isString, VarKind::string },
        { &juce::var::isArray, VarKind::array },
        { &juce::var::isBinaryData, VarKind::binary },
        { &juce::var::isMethod, VarKind::method },
        { &juce::var::isObject, VarKind::object },
    };

    for (auto& probe : probes)
        if ((v.*probe.test)())
            return probe.kind;

    return VarKind::unknown;
}

bool isNumber (const juce::var& v)
{
    return v.isInt() || v.isInt64() || v.isDouble();
}

bool isBoolLike (const juce::var& v)
{
    // An int of 0 or 1 can stand for a bool, so a bool default accepts a stored 1, while a stored
    // 2 matches only number defaults and fails against a bool.
    return v.isBool() || (v.isInt() && ((int) v == 0 || (int) v == 1));
}
} // namespace

ValueTreeWrapper::ValueTreeWrapper (const juce::Identifier& schemaType, const juce::ValueTree& tree)
    : type (schemaType)
{
    if (tree.isValid() && tree.getType() == type)
        state = tree;
}

ValueTreeWrapper::ValueTreeWrapper (const ValueTreeWrapper& other)
    : juce::ValueTree::Listener(),
      state (other.state),
      type (other.type),
      notifyOnlyOnChange (other.notifyOnlyOnChange)
{
}

ValueTreeWrapper::~ValueTreeWrapper()
{
    // Only a wrapper that registered itself removes itself again; a copy made by the copy
    // constructor starts with listening false and is never a listener.
    if (listening)
        state.removeListener (this);
}

bool ValueTreeWrapper::copyPropertiesFrom (const juce::ValueTree&, juce::ValueTree&) const
{
    return false;
}
bool ValueTreeWrapper::copyChildrenFrom (const juce::ValueTree&, juce::ValueTree&) const
{
    return false;
}
bool ValueTreeWrapper::shouldAlwaysBeCopied() const
{
    return false;
}
bool ValueTreeWrapper::excludedFromApplying() const
{
    return false;
}

void ValueTreeWrapper::startListening()
{
    implementCallbacks (true);
    listening = true;
    state.addListener (this);
}

void ValueTreeWrapper::init (juce::ValueTree tree, bool createIfMissing, bool resetIfMissing)
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (tree.isValid())
    {
        // A tree of another type is searched only among its direct children, and the first child
        // of this type is taken; deeper trees are never found.
        auto adopted = tree.getType() == type ? tree : tree.getChildWithName (type);

        if (adopted.isValid())
        {
            state = adopted;
            processValueTree();
            return;
        }
    }

    if (createIfMissing)
    {
        // The defaults go in before the new tree is attached, so the parent's listeners
        // hear of one child-added change and no property changes.
        state = juce::ValueTree (type);
        initValueTree();

        if (tree.isValid())
            tree.appendChild (state, nullptr);

        return;
    }

    // Without resetIfMissing, a failed init leaves the wrapper on the tree it already held.
    if (resetIfMissing)
        state = juce::ValueTree();
}

bool ValueTreeWrapper::isCompatible (const juce::var& stored, const juce::var& defaultValue)
{
    // Numbers of any kind match each other: a stored int 3 passes for a double default of 0.5, so
    // the read converts it instead of resetting it.
    if (isNumber (stored) && isNumber (defaultValue))
        return true;

    if (isBoolLike (stored) && isBoolLike (defaultValue))
        return true;

    return kindOf (stored) == kindOf (defaultValue);
}

juce::var ValueTreeWrapper::readRepaired (const IdentifierWithDefaultValue& key) const
{
    if (!state.isValid())
        return key.defaultValue;

    if (auto* stored = state.getPropertyPointer (key.id))
        if (isCompatible (*stored, key.defaultValue))
            return *stored;

    // The copy shares the same underlying tree, so this const method writes the default into
    // `state`. Reading it back returns the var as the tree now stores it.
    auto tree = state;
    tree.setProperty (key.id, key.defaultValue, nullptr);
    return tree.getProperty (key.id);
}

juce::Value ValueTreeWrapper::getValueRef (const IdentifierWithDefaultValue& key) const
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (!state.isValid())
        return {};

    auto tree = state;
    auto* stored = tree.getPropertyPointer (key.id);

    // Unlike readRepaired, only a missing, void or undefined value is replaced here; a stored
    // value of another kind is bound as it stands.
    if (stored == nullptr || stored->isVoid() || stored->isUndefined())
        tree.setProperty (key.id, key.defaultValue, nullptr);

    return tree.getPropertyAsValue (key.id, nullptr);
}
