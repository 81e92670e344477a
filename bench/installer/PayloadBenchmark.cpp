// Joining and extracting a payload of about 200 MB, as the installation does it (the chunks of
// a resource table joined in natural order, every object extracted from the joined zip in
// memory, without the worker's pauses), against "unzip" of the same archive on this machine.
// The table is built at run time: embedding 200 MB would make gigabytes of generated C++.
//
// BM_ExtractionAgainstUnzip reports both times and their ratio (target: at most 1.5).

#include "installer/routines/PayloadAssembly.h"
#include "installer/routines/PayloadExtraction.h"

#include "WindowsPlatformTestHooks.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int numFiles = 4;
constexpr size_t fileSize = 50u * 1024u * 1024u;
constexpr size_t chunkSize = 8u * 1024u * 1024u;

/** Program-like content: stretches of random bytes between runs of repeated text, so it
    deflates to about half, as programs do. */
juce::MemoryBlock makeFileContent (unsigned seed)
{
    juce::MemoryBlock block (fileSize);
    auto* bytes = static_cast<juce::uint8*> (block.getData());
    std::mt19937 random (seed);
    const char text[] = "Quorvane Hub virtual MIDI ports ";

    for (size_t i = 0; i < fileSize; i += 4096)
    {
        auto end = std::min (fileSize, i + 4096);
        for (auto j = i; j < end; ++j)
            bytes[j] = j - i < 2048 ? static_cast<juce::uint8> (random()) : static_cast<juce::uint8> (text[j % (sizeof (text) - 1)]);
    }

    return block;
}

/** The archive, its pieces as a run-time resource table, and a sandbox to extract into. */
struct PayloadRig
{
    juce::TemporaryFile archive{ ".zip" };
    RuntimeResourceTable pieces;
    InstallerResourceTable table;
    juce::Array<ManifestObject> objects;
    juce::File unzipFolder;
    std::unique_ptr<WindowsPlatform::TestHooks::ScopedSandbox> sandbox;
    bool ready = false;

    PayloadRig()
    {
        sandbox = std::make_unique<WindowsPlatform::TestHooks::ScopedSandbox>();
        auto source = sandbox->getRoot().getChildFile ("source");
        source.createDirectory();

        for (int i = 0; i < numFiles; ++i)
        {
            auto name = "Program " + juce::String (i) + ".exe";
            source.getChildFile (name).replaceWithData (makeFileContent (static_cast<unsigned> (i + 1)).getData(), fileSize);

            ManifestObject object;
            object.objectName = name;
            object.objectPath = name;
            object.isMainApplication = i == 0;
            object.defaultInstallPath = "C:/Program Files/Quorvane/Bench";
            objects.add (object);
        }

        juce::ChildProcess zip;
        auto command = "cd '" + source.getFullPathName() + "' && zip -q -X '" + archive.getFile().getFullPathName() + "' *.exe";
        ready = zip.start (juce::StringArray{ "sh", "-c", command }, 0) && zip.waitForProcessToFinish (300000) && zip.getExitCode() == 0;
        source.deleteRecursively();
        unzipFolder = sandbox->getRoot().getChildFile ("unzipped");

        juce::MemoryBlock whole;
        archive.getFile().loadFileAsData (whole);
        cutIntoPieces (whole);
    }

    void cutIntoPieces (const juce::MemoryBlock& whole)
    {
        // Listed in reverse, so the natural ordering has work to do.
        juce::Array<size_t> offsets;
        for (size_t offset = 0; offset < whole.getSize(); offset += chunkSize)
            offsets.insert (0, offset);

        for (auto offset : offsets)
        {
            auto size = std::min (chunkSize, whole.getSize() - offset);
            pieces.add ("Payload.zip.zepChunk" + juce::String (static_cast<int> (offset / chunkSize)),
                        juce::MemoryBlock (static_cast<const char*> (whole.getData()) + offset, size));
        }

        table = pieces.getTable();
    }

    /** Joins and extracts as the installation does; false when anything failed. */
    bool extractLikeTheInstaller() const
    {
        auto payload = PayloadAssembly::assemblePayload (table);
        bool failed = false;
        PayloadExtractionContext context;
        context.recordError = [&failed] (const juce::String&)
        { failed = true; };
        return !extractPayload (*payload, objects, "Bench", context).stopped && !failed;
    }

    bool extractWithUnzip() const
    {
        juce::ChildProcess unzip;
        return unzip.start (juce::StringArray{ "unzip", "-o", "-q", archive.getFile().getFullPathName(), "-d", unzipFolder.getFullPathName() }, 0) && unzip.waitForProcessToFinish (300000) && unzip.getExitCode() == 0;
    }
};

PayloadRig& getRig()
{
    static PayloadRig rig;
    return rig;
}

double secondsOf (const std::function<bool()>& work, bool& ok)
{
    auto start = Clock::now();
    ok = work() && ok;
    return std::chrono::duration<double> (Clock::now() - start).count();
}

/** Times one way of extracting the archive, a few times over. */
void timeExtraction (benchmark::State& state, bool (PayloadRig::*extract)() const)
{
    auto& rig = getRig();
    if (!rig.ready)
        return state.SkipWithError ("Cannot make the archive (is zip installed?)");

    for (auto _ : state)
        if (!(rig.*extract)())
            return state.SkipWithError ("The extraction failed");

    state.SetBytesProcessed (state.iterations() * static_cast<int64_t> (numFiles * fileSize));
}

void BM_InstallerJoinAndExtract (benchmark::State& state)
{
    timeExtraction (state, &PayloadRig::extractLikeTheInstaller);
}

void BM_UnzipTool (benchmark::State& state)
{
    timeExtraction (state, &PayloadRig::extractWithUnzip);
}

void BM_ExtractionAgainstUnzip (benchmark::State& state)
{
    auto& rig = getRig();
    if (!rig.ready)
        return state.SkipWithError ("Cannot make the archive (is zip installed?)");

    double installer = 0, unzip = 0;
    bool ok = true;

    for (auto _ : state)
    {
        installer += secondsOf ([&rig]
                                { return rig.extractLikeTheInstaller(); },
                                ok);
        unzip += secondsOf ([&rig]
                            { return rig.extractWithUnzip(); },
                            ok);
    }

    if (!ok)
        return state.SkipWithError ("An extraction failed");

    auto runs = static_cast<double> (state.iterations());
    state.counters["installer_s"] = installer / runs;
    state.counters["unzip_s"] = unzip / runs;
    state.counters["ratio"] = installer / unzip;
    state.counters["archive_MB"] = static_cast<double> (rig.archive.getFile().getSize()) / 1.0e6;
}
} // namespace

BENCHMARK (BM_InstallerJoinAndExtract)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK (BM_UnzipTool)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK (BM_ExtractionAgainstUnzip)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

BENCHMARK_MAIN();
