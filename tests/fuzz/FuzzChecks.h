#pragma once

// The properties that the fuzz targets check on every input, shared by the libFuzzer entry
// points and by the regression test that replays the seed corpus and every input a fuzzer
// has found. Each check returns an empty string when the property holds, otherwise what broke.

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvanefuzz
{

/** The binary form of a tree or a value, by which the checks compare them: a NaN never
    equals itself as a juce::var. */
template <typename TreeOrValue>
juce::MemoryBlock bytesOf (const TreeOrValue& treeOrValue)
{
    juce::MemoryOutputStream out;
    treeOrValue.writeToStream (out);
    return out.getMemoryBlock();
}

/** Arbitrary bytes as one MIDI packet: every message the splitter emits is well formed. The
    same bytes read as a recipe for a well-formed stream with real-time bytes inserted
    anywhere: the splitter gives back exactly the messages of the recipe. */
juce::String checkMidiSplitter (const std::uint8_t* data, std::size_t size);

/** Arbitrary bytes as a settings file, in the binary and the XML form: loading never fails
    badly, and saving the loaded tree and loading it again gives the same tree. */
juce::String checkSettingsFile (const std::uint8_t* data, std::size_t size);

/** Arbitrary bytes as they arrive from a local client, in pieces of any size: the frame
    reader refuses a bad or oversized frame from its header alone, and the tree changes it
    delivers leave the hub's connection tree within its bounds, with every key that only the
    hub writes untouched. */
juce::String checkIpcStream (const std::uint8_t* data, std::size_t size);

/** Arbitrary bytes as the text of an installer manifest: it reads as a manifest or as none,
    a manifest reads back the same after being written as XML, and removing an object or
    choosing its folder touches only what it names. */
juce::String checkInstallerManifest (const std::uint8_t* data, std::size_t size);

/** Arbitrary bytes as the installer's state file, in the XML and the binary form, read as the
    elevated copy reads it: the manifest it installs is the carried one, less optional objects
    and with the user's folder only where the carried manifest allows one. */
juce::String checkInstallerStateFile (const std::uint8_t* data, std::size_t size);

/** Arbitrary bytes as a payload's entries (names, links, nested archives) and the objects that
    name them: the extraction writes every file inside an object's folder, makes no symbolic
    link and writes nothing beside the sandbox. */
juce::String checkPayloadNames (const std::uint8_t* data, std::size_t size);

/** One check and the folder names of its corpus and regression inputs. The hub's targets and
    the installer's are built into programs of their own, as the two programs are. */
struct Target
{
    const char* name;
    juce::String (*check) (const std::uint8_t*, std::size_t);
};

/** Every target of the program, in a fixed order. */
std::vector<Target> getTargets();

} // namespace quorvanefuzz
