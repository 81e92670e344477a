#pragma once

// Small base of the objects that belong to a MIDI application: it hands each of them the
// application (QuorvaneApp) it was built with. Created and destroyed on the message thread
// by its owner; can be weakly referenced.

#include <juce_core/juce_core.h>

namespace Quorvane
{

class QuorvaneApp;

class QVObject
{
public:
    /** kind: 3 for connectors, 0 for other objects; nothing reads it. */
    QVObject (QuorvaneApp& application, int objectKind);
    virtual ~QVObject();

    virtual void init() {}
    virtual void presetLoaded() {}
    virtual void performanceLoaded() {}

    QuorvaneApp& getApp() const noexcept { return quorvaneApp; }
    int getKind() const noexcept { return kind; }

private:
    QuorvaneApp& quorvaneApp;
    const int kind;

    JUCE_DECLARE_WEAK_REFERENCEABLE (QVObject)
    JUCE_DECLARE_NON_COPYABLE (QVObject)
};

} // namespace Quorvane
