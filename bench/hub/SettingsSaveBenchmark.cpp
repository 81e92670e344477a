// One save of the settings file through the checked write, with the file at its name judged by
// what it holds: over the file it wrote itself (settings of about 300 bytes, and a 64 KB file
// as large as an installer's state file with a big manifest), and beside another program's
// file of 4 MB, which it keeps. Beside the time of a save, each says how many bytes the
// saving thread read per save (the system's count for the thread): at most the file it
// replaces and one byte more, and nothing of a file of another size. The same write without
// the judging (SaveInProgressFile::replace) shows what the judging adds.

#include "OwnContents.h"
#include "SaveInProgressFile.h"

#include <benchmark/benchmark.h>

#include <functional>

namespace
{
/** The bytes this thread has read so far, as the system counts them; -1 where it does not. */
juce::int64 bytesReadByThisThread()
{
    const auto io = juce::File ("/proc/thread-self/io").loadFileAsString();
    const auto line = io.fromFirstOccurrenceOf ("rchar:", false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
    return line.isEmpty() ? -1 : line.getLargeIntValue();
}

/** A settings folder of its own, with the contents that each save writes and the file that
    the first of them stored. */
struct SaveFixture
{
    explicit SaveFixture (size_t numBytes)
        : folder (root.getFile()), contents (numBytes)
    {
        folder.createDirectory();
        contents.fillWith ('s');
        saveOwn();
    }

    juce::Result saveOwn()
    {
        return SaveInProgressFile::replaceOwn (held, name, contents.getData(), contents.getSize(), own, found);
    }

    juce::TemporaryFile root;
    juce::File folder;
    juce::MemoryBlock contents;
    const juce::String name{ "AppProperties.properties" };
    const HeldFolder held{ folder };
    OwnContents own;
    SaveInProgressFile::Found found = SaveInProgressFile::Found::unknown;
};

/** Runs `save` once for each iteration and says how many bytes the thread read per save. */
void runSavesCountingReads (benchmark::State& state, const std::function<void()>& save)
{
    // What reading the count reads itself, measured with nothing between.
    const auto first = bytesReadByThisThread();
    const auto countItself = bytesReadByThisThread() - first;
    juce::int64 read = 0, saves = 0;

    for (auto _ : state)
    {
        const auto before = bytesReadByThisThread();
        save();
        read += bytesReadByThisThread() - before - countItself;
        ++saves;
    }

    state.counters["bytes_read_per_save"] = (double) read / (double) juce::jmax ((juce::int64) 1, saves);
}

/** Saves over the file it wrote itself, again and again. */
void BM_SaveOverItsOwnFile (benchmark::State& state)
{
    SaveFixture fixture ((size_t) state.range (0));

    runSavesCountingReads (state, [&]
                           {
                               if (fixture.saveOwn().failed())
                                   state.SkipWithError ("a save over its own file failed"); });
}

/** Tries to save beside another program's 4 MB file: every try keeps that file. */
void BM_SaveFindingAnotherProgramsLargeFile (benchmark::State& state)
{
    SaveFixture fixture ((size_t) state.range (0));
    juce::MemoryBlock others (4 * 1024 * 1024);
    others.fillWith ('o');
    SaveInProgressFile::replace (fixture.held, fixture.name, others.getData(), others.getSize());

    runSavesCountingReads (state, [&]
                           {
                               fixture.saveOwn();

                               if (fixture.found != SaveInProgressFile::Found::others)
                                   state.SkipWithError ("another program's file was not kept"); });
}

/** The same write without judging what is at the name. */
void BM_SaveWithoutJudging (benchmark::State& state)
{
    SaveFixture fixture ((size_t) state.range (0));

    for (auto _ : state)
        if (SaveInProgressFile::replace (fixture.held, fixture.name, fixture.contents.getData(), fixture.contents.getSize()).failed())
            state.SkipWithError ("a save failed");
}
} // namespace

// The argument is the size of the settings written, in bytes.
BENCHMARK (BM_SaveOverItsOwnFile)->Arg (300)->Arg (64 * 1024)->Unit (benchmark::kMicrosecond)->UseRealTime();
BENCHMARK (BM_SaveFindingAnotherProgramsLargeFile)->Arg (300)->Unit (benchmark::kMicrosecond)->UseRealTime();
BENCHMARK (BM_SaveWithoutJudging)->Arg (300)->Arg (64 * 1024)->Unit (benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
