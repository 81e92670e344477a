#pragma once

// The buckets of the router's delay wheel: bucket i holds the elements due when the wheel
// reaches position i. Each bucket has room for a fixed number of elements in one lazily
// committed block, so appending normally does not allocate and buckets that were never
// used cost no resident memory; a bucket that outgrows its room spills into a heap array.
// Emptying a bucket keeps its pages: giving them back is a system call, and the next append
// there would fault them in again. Pages go back in batches instead, a group of buckets at a
// time once the wheel has left the group behind, and all of them before the router sleeps.
// Used by the router thread, or by whoever keeps it out (see MidiRouter::withdrawConnector).

#include "LazyMemoryBlock.h"

#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace Quorvane
{

template <typename Element>
class DelayWheel
{
public:
    DelayWheel (int numBucketsToUse, int roomPerBucketToUse)
        : numBuckets (numBucketsToUse),
          storage ((size_t) numBucketsToUse * (size_t) roomPerBucketToUse * sizeof (Element)),
          // Without its block (no address space left) every bucket lives in its spill array.
          roomPerBucket (storage.isValid() ? roomPerBucketToUse : 0),
          sizes (new int[(size_t) numBucketsToUse]()),
          spills (new std::unique_ptr<std::vector<Element>>[(size_t) numBucketsToUse]),
          numGroups ((numBucketsToUse + bucketsPerRelease - 1) / bucketsPerRelease),
          groupUsed (std::make_unique<bool[]> ((size_t) numGroups))
    {
    }

    ~DelayWheel()
    {
        for (int bucket = 0; bucket < numBuckets; ++bucket)
            clear (bucket);
    }

    static constexpr int bucketsPerRelease = 1024;

    int getNumPageReleases() const noexcept { return storage.getNumReleases(); }

    /** Calls fn with every element of every bucket; fn may change an element but not
        remove it. */
    template <typename Fn>
    void forEach (Fn&& fn)
    {
        for (int bucket = 0; bucket < numBuckets; ++bucket)
            for (int i = getSize (bucket); --i >= 0;)
                fn (at (bucket, i));
    }

    int getNumBuckets() const noexcept { return numBuckets; }
    int getSize (int bucket) const noexcept { return sizes[(size_t) bucket]; }

    /** The element at index; invalidated by the next append to or removal from the bucket. */
    Element& at (int bucket, int index) noexcept
    {
        jassert (index >= 0 && index < getSize (bucket));

        if (index < roomPerBucket)
            return fixedSlot (bucket, index);

        return (*spills[(size_t) bucket])[(size_t) (index - roomPerBucket)];
    }

    void append (int bucket, Element element)
    {
        auto& size = sizes[(size_t) bucket];

        if (size < roomPerBucket)
        {
            new (&fixedSlot (bucket, size)) Element (std::move (element));
            groupUsed[(size_t) (bucket / bucketsPerRelease)] = true;
        }
        else
        {
            auto& spill = spills[(size_t) bucket];

            if (spill == nullptr)
                spill = std::make_unique<std::vector<Element>>();

            spill->push_back (std::move (element));
        }

        ++size;
    }

    /** Removes the first numToRemove elements; those behind them move to the front. */
    void removeFirst (int bucket, int numToRemove)
    {
        const auto oldSize = getSize (bucket);
        numToRemove = juce::jlimit (0, oldSize, numToRemove);

        if (numToRemove == oldSize)
        {
            clear (bucket);
            return;
        }

        std::vector<Element> rest;
        rest.reserve ((size_t) (oldSize - numToRemove));

        for (int i = numToRemove; i < oldSize; ++i)
            rest.push_back (std::move (at (bucket, i)));

        clear (bucket);

        for (auto& element : rest)
            append (bucket, std::move (element));
    }

    /** Destroys every element of the bucket; its pages stay (see releaseGroup). */
    void clear (int bucket)
    {
        auto& size = sizes[(size_t) bucket];
        const auto numFixed = juce::jmin (size, roomPerBucket);

        for (int i = 0; i < numFixed; ++i)
            fixedSlot (bucket, i).~Element();

        spills[(size_t) bucket].reset();
        size = 0;
    }

    /** True when the bucket is the last of its group: the wheel has then left the group behind. */
    static bool endsGroup (int bucket) noexcept { return (bucket + 1) % bucketsPerRelease == 0; }

    /** Gives back the pages of the group's empty buckets, when any of them has been used since
        the group's last release: one system call per run of empty buckets, normally one. */
    void releaseGroup (int group)
    {
        if (!groupUsed[(size_t) group])
            return;

        const auto first = group * bucketsPerRelease;
        const auto end = juce::jmin (numBuckets, first + bucketsPerRelease);
        auto stillUsed = false;
        auto runStart = -1;

        for (int bucket = first; bucket <= end; ++bucket)
        {
            const auto empty = bucket < end && getSize (bucket) == 0;

            if (empty && runStart < 0)
                runStart = bucket;

            if (!empty && runStart >= 0)
            {
                releaseBuckets (runStart, bucket);
                runStart = -1;
            }

            stillUsed = stillUsed || (bucket < end && !empty);
        }

        groupUsed[(size_t) group] = stillUsed;
    }

    /** Gives back the pages of every used group; for when the wheel is about to stand still. */
    void releaseAllGroups()
    {
        for (int group = 0; group < numGroups; ++group)
            releaseGroup (group);
    }

    static int groupOf (int bucket) noexcept { return bucket / bucketsPerRelease; }

private:
    void releaseBuckets (int firstBucket, int endBucket)
    {
        if (roomPerBucket == 0)
            return;

        const auto bucketBytes = (size_t) roomPerBucket * sizeof (Element);
        storage.release (&fixedSlot (firstBucket, 0), (size_t) (endBucket - firstBucket) * bucketBytes);
    }

    Element& fixedSlot (int bucket, int index) const noexcept
    {
        return static_cast<Element*> (storage.getData())[(size_t) bucket * (size_t) roomPerBucket + (size_t) index];
    }

    const int numBuckets;
    LazyMemoryBlock storage;
    const int roomPerBucket;
    std::unique_ptr<int[]> sizes;
    std::unique_ptr<std::unique_ptr<std::vector<Element>>[]> spills;
    const int numGroups;
    std::unique_ptr<bool[]> groupUsed; // a bucket of the group has held elements since its last release

    JUCE_DECLARE_NON_COPYABLE (DelayWheel)
};

} // namespace Quorvane
