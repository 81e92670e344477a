/*
 * Registers the .ptpreset association through WindowsPlatform, then logs success, or logs and
 * records an error. An empty program path counts as a failure without any registration being
 * attempted.
 */
#include "installer/routines/PresetAssociation.h"

#include "WindowsPlatform.h"

void registerPresetAssociation (const InstallerRoutineContext& worker, const juce::String& executablePath)
{
    worker.logLine ("Registering .ptpreset file association...");

    // An empty program path would register the open command "" "%1".
    const auto registered = executablePath.isNotEmpty() && WindowsPlatform::registerFileAssociation (".ptpreset", "ptpreset", "Partiscope Preset File", executablePath);

    // This wait happens on both paths, before the outcome is reported.
    worker.wait (1000);

    if (registered)
    {
        worker.logLine ("Success registering .ptpreset file association.");
        return;
    }

    const juce::String error ("Error registering .ptpreset file association");
    worker.addError (error);
    worker.logLine (error);
    worker.wait (1500);
}
