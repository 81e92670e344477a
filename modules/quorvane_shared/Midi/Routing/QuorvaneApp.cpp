/*
 * Sets up the application base: adopts and listens to both trees, writes the app description when
 * named, and answers whether queued processor tasks may run.
 */
#include "QuorvaneApp.h"

namespace Quorvane
{

// The queue's predicate captures this, so taskQueue must not outlive the object; as a member it is
// destroyed with it.
QuorvaneApp::QuorvaneApp (Zepsonic::ZepApp& application,
                          const juce::ValueTree& runtimeTree,
                          const juce::ValueTree& appTree,
                          const ProjectInfoInit& info)
    : app (application),
      runtime (runtimeTree),
      appProperties (appTree),
      taskQueue ([this]
                 { return areProcessorChangesAllowed(); })
{
    JUCE_ASSERT_MESSAGE_THREAD

    runtime.state.addListener (this);
    appProperties.state.addListener (this);

    writeDescription (info);
}

QuorvaneApp::~QuorvaneApp()
{
    JUCE_ASSERT_MESSAGE_THREAD

    runtime.state.removeListener (this);
    appProperties.state.removeListener (this);
    mainProcessor = nullptr;
}

void QuorvaneApp::writeDescription (const ProjectInfoInit& info)
{
    // An application without a name (the hub) keeps its stored identity untouched.
    if (info.appName.isEmpty())
        return;

    appProperties.setValue (info.appName, AppProperties::AppNameId, false);
    appProperties.setValue (info.companyName, AppProperties::CompanyNameId, false);
    appProperties.setValue (info.versionString, AppProperties::VersionStringId, false);
    appProperties.setValue (info.versionInt, AppProperties::VersionIntId, false);
}

bool QuorvaneApp::areProcessorChangesAllowed() const noexcept
{
    // Router traffic still in flight could carry notes, so any pending message blocks changes
    // before the monitors are consulted.
    if (isMessageWaitingInRing() || getNumPendingDelayed() > 0 || hasHeldMessages())
        return false;

    auto* processor = mainProcessor.get();

    // With no main processor there are no monitors to check, so an idle router is enough.
    if (processor == nullptr)
        return true;

    const auto& inputMonitor = processor->getInputMonitor();
    // A sounding note on either side, or sustain held on input, means a change now could leave a
    // note hanging.
    return !inputMonitor.hasActiveNotes() && !processor->getOutputMonitor().hasActiveNotes() && !inputMonitor.sustain.load();
}

} // namespace Quorvane
