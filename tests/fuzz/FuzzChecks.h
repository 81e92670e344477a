#pragma once

// The properties that the fuzz targets check on every input, shared by the libFuzzer entry
// points and by the regression test that replays the seed corpus and every input a fuzzer
// has found. Each check returns an empty string when the property holds, otherwise what broke.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvanefuzz
{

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

/** One check and the folder names of its corpus and regression inputs. */
struct Target
{
    const char* name;
    juce::String (*check) (const std::uint8_t*, std::size_t);
};

/** Every target, in a fixed order. */
std::vector<Target> getTargets();

} // namespace quorvanefuzz
