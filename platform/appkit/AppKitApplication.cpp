/*
 * Records each AppKitApplication request as a Call in one process-wide list rather than acting on
 * an application object, and lets AppKitApplicationTestHooks copy or clear that list. Every access
 * takes the recorder's lock, so requests from several threads are kept in the order they took it.
 */
#include "AppKitApplication.h"
#include "AppKitApplicationTestHooks.h"

#include <juce_core/juce_core.h>

namespace Zepsonic
{

namespace
{
    struct Recorder
    {
        juce::CriticalSection lock;
        std::vector<AppKitApplicationTestHooks::Call> calls;

        void add (AppKitApplicationTestHooks::Call call)
        {
            const juce::ScopedLock sl (lock);
            calls.push_back (call);
        }
    };

    Recorder& getRecorder()
    {
        // A function-local static, so the recorder exists on first use whatever the order of
        // static initialisation.
        static Recorder recorder;
        return recorder;
    }
} // namespace

void AppKitApplication::setActivationPolicy (ActivationPolicy policy)
{
    getRecorder().add ({ AppKitApplicationTestHooks::Call::setActivationPolicy, (int) policy });
}

void AppKitApplication::activate (bool ignoringOtherApps)
{
    getRecorder().add ({ AppKitApplicationTestHooks::Call::activate, ignoringOtherApps ? 1 : 0 });
}

std::vector<AppKitApplicationTestHooks::Call> AppKitApplicationTestHooks::getRecordedCalls()
{
    auto& recorder = getRecorder();
    const juce::ScopedLock sl (recorder.lock);
    return recorder.calls;
}

void AppKitApplicationTestHooks::reset()
{
    auto& recorder = getRecorder();
    const juce::ScopedLock sl (recorder.lock);
    recorder.calls.clear();
}

} // namespace Zepsonic
