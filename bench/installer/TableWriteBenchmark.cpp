// One change of a registry table in the Windows stand-in, whose table file holds about 0.1, 1
// or 8 MB: the hive is read, one value is set and the whole table is written back through the
// one checked write. Measures that the change takes time in proportion to the table's size.

#include "WindowsPlatformTestHooks.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace WindowsPlatform;

/** A hive of registry keys, each with one text value, as the stand-in stores it: about
    `numBytes` bytes of JSON with many line ends. */
juce::String makeHive (size_t numBytes)
{
    juce::MemoryOutputStream text;
    text << "[{\"path\": \"SOFTWARE\", \"values\": []}";

    for (int i = 0; text.getDataSize() < numBytes; ++i)
        text << ",\n  {\n    \"path\": \"SOFTWARE\\\\Vendor\\\\Key" << i << "\",\n    \"values\": [\n      {\n        \"name\": \"Value\",\n"
             << "        \"type\": \"REG_SZ\",\n        \"data\": \"C:\\\\Program Files\\\\Vendor\\\\Product " << i << "\"\n      }\n    ]\n  }";

    text << "\n]\n";
    return text.toString();
}

void BM_RegistryTableChange (benchmark::State& state)
{
    const auto numBytes = (size_t) state.range (0) * 1024 * 1024 / 10;
    TestHooks::ScopedSandbox sandbox;
    const auto hive = sandbox.getRoot().getChildFile ("registry/HKLM.json");
    hive.getParentDirectory().createDirectory();
    hive.replaceWithText (makeHive (numBytes));
    int round = 0;

    for (auto _ : state)
        if (!setRegistryString (RegistryHive::localMachine, "SOFTWARE", "Round", juce::String (++round)))
            state.SkipWithError (getLastErrorText().toRawUTF8());

    state.counters["table MB"] = (double) hive.getSize() / (1024.0 * 1024.0);
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) hive.getSize());
}
} // namespace

// The argument is the table's size in tenths of a MB.
BENCHMARK (BM_RegistryTableChange)->Arg (1)->Arg (10)->Arg (80)->Unit (benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
