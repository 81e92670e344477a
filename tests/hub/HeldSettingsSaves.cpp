// Linked into a copy of the hub for the tests of its quit on a disk that stops answering:
// while "<HOME>/hold-settings-saves" exists, every background save of the settings file waits
// before it writes, as a write to a disk that does not answer would. It writes
// "<HOME>/settings-save-held" once it holds one. The first save at start, made on the message
// thread, is not held, so the hub starts as usual.

#include "ValueTreeFileTestHooks.h"

namespace
{
juce::File inHome (const char* name)
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
}

void holdWhileAsked (const juce::File&)
{
    const auto* thread = juce::Thread::getCurrentThread();

    if (thread == nullptr || thread->getThreadName() != "ValueTreeFile")
        return;

    const auto hold = inHome ("hold-settings-saves");

    if (!hold.exists())
        return;

    inHome ("settings-save-held").create();

    while (hold.exists())
        juce::Thread::sleep (20);
}

const ValueTreeFileTestHooks::ScopedBeforeWrite heldSaves (holdWhileAsked);
} // namespace
