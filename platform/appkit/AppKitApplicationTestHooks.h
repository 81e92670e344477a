/*
    AppKitApplicationTestHooks: lets tests read and clear what the AppKit stand-in was asked to
    do. Only tests include this header. Thread-safe (guarded by the stand-in's own lock).
*/

#pragma once

#include <vector>

namespace Zepsonic::AppKitApplicationTestHooks
{

struct Call
{
    enum Kind
    {
        setActivationPolicy,
        activate
    };

    Kind kind;
    int value; // the policy, or 1 / 0 for ignoringOtherApps

    bool operator== (const Call& other) const noexcept { return kind == other.kind && value == other.value; }
};

/** Every request since the last reset, oldest first. */
std::vector<Call> getRecordedCalls();

/** Forgets the recorded requests. */
void reset();

} // namespace Zepsonic::AppKitApplicationTestHooks
