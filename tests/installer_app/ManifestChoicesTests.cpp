// What an elevated copy takes from the state file's edited manifest: removals of optional
// objects and folders of objects that allow a user path; everything else comes from the
// manifest the installer carries.

#include "installer/app/ManifestChoices.h"

#include <gtest/gtest.h>

namespace
{
// Builds one manifest object with the flags spelled as the tests here store them:
// installationOptional as "1" or "0", allowUserPath as "true" or "false", and runPostInstall
// always "0", so only a later setProperty can turn post-install on.
juce::ValueTree object (const char* path, bool optional, bool userPath, const char* folder)
{
    return juce::ValueTree ("Object", { { "objectPath", path }, { "installationOptional", optional ? "1" : "0" }, { "allowUserPath", userPath ? "true" : "false" }, { "defaultInstallPath", folder }, { "runPostInstall", "0" } });
}

// Each object is deep-copied before it is appended, so the same tree can go into several manifests
// without being moved out of an earlier one; AppVersion is always "1.1.2" and only AppName can
// differ.
juce::ValueTree manifest (std::initializer_list<juce::ValueTree> objects, const char* appName = "Quorvane Hub")
{
    juce::ValueTree objectsTree ("Objects");

    for (const auto& o : objects)
        objectsTree.appendChild (o.createCopy(), nullptr);

    juce::ValueTree root ("Manifest", { { "AppName", appName }, { "AppVersion", "1.1.2" } });
    root.appendChild (objectsTree, nullptr);
    return root;
}

// One line per Object, in the tree's order, so the comparison also checks order; properties other
// than the path, the folder and the post-install flag are not compared.
juce::StringArray describe (const juce::ValueTree& tree)
{
    juce::StringArray lines;

    for (const auto& o : tree.getChildWithName ("Objects"))
        lines.add (o["objectPath"].toString() + " -> " + o["defaultInstallPath"].toString() + " post=" + o["runPostInstall"].toString());

    return lines;
}
} // namespace

TEST (ManifestChoices, TakesOnlyWhatTheWelcomePageMayChange)
{
    const auto carried = manifest ({ object ("Hub.exe", false, false, "C:/Program Files/Quorvane"),
                                     object ("Extra.exe", true, false, "C:/ProgramData/Extra"),
                                     object ("Tool.exe", false, true, "C:/Tools") });

    struct Case
    {
        const char* name;
        juce::ValueTree edited;
        juce::StringArray expected;
    };

    // An edited manifest that tries everything at once: Hub.exe claims a user path and a system
    // folder, Tool.exe gets a new folder, Evil.exe is not in the carried manifest, and the name
    // differs. Only Tool.exe's folder may pass, because the carried Tool.exe allows a user path;
    // Extra.exe is dropped because it is optional and absent.
    auto hostile = manifest ({ object ("Hub.exe", false, true, "C:/Windows/System32"),
                               object ("Tool.exe", false, true, "D:/Chosen"),
                               object ("Evil.exe", true, true, "C:/Evil") },
                             "Other Name");
    // Turns post-install on for Hub.exe, so "post=0" in the expected lines shows that the flag
    // comes from the carried manifest.
    hostile.getChildWithName ("Objects").getChild (0).setProperty ("runPostInstall", "1", nullptr);

    const Case cases[] = {
        { "no edited manifest: the carried one",
          {},
          { "Hub.exe -> C:/Program Files/Quorvane post=0", "Extra.exe -> C:/ProgramData/Extra post=0", "Tool.exe -> C:/Tools post=0" } },
        { "the carried one unchanged",
          carried,
          { "Hub.exe -> C:/Program Files/Quorvane post=0", "Extra.exe -> C:/ProgramData/Extra post=0", "Tool.exe -> C:/Tools post=0" } },
        { "optional object unticked, user folder chosen",
          manifest ({ object ("Hub.exe", false, false, "C:/Program Files/Quorvane"), object ("Tool.exe", false, true, "D:/Chosen") }),
          { "Hub.exe -> C:/Program Files/Quorvane post=0", "Tool.exe -> D:/Chosen" + juce::String (" post=0") } },
        { "required objects cannot be removed",
          manifest ({}),
          { "Hub.exe -> C:/Program Files/Quorvane post=0", "Tool.exe -> C:/Tools post=0" } },
        { "changed flags, foreign objects and fixed folders are ignored",
          hostile,
          { "Hub.exe -> C:/Program Files/Quorvane post=0", "Tool.exe -> D:/Chosen post=0" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = Zepsonic::ManifestChoices::applyUserChoices (carried, c.edited);
        EXPECT_EQ (describe (result), c.expected);
        // The name always comes from the carried manifest, including the hostile case's "Other
        // Name".
        EXPECT_EQ (result["AppName"].toString(), "Quorvane Hub");
    }

    // With no carried manifest the result is invalid, even when a complete edited one is given.
    EXPECT_FALSE (Zepsonic::ManifestChoices::applyUserChoices ({}, carried).isValid());
}
