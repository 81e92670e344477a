#pragma once

// The buckets of the router's delay wheel: bucket i holds the elements due when the wheel
// reaches position i. Each bucket has room for a fixed number of elements in one lazily
// committed block, so appending normally does not allocate and buckets that were never
// used cost no resident memory; a bucket that outgrows its room spills into a heap array.
// Used by the router thread only.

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
          spills (new std::unique_ptr<std::vector<Element>>[(size_t) numBucketsToUse])
    {
    }

    ~DelayWheel()
    {
        for (int bucket = 0; bucket < numBuckets; ++bucket)
            clear (bucket);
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

    /** Removes the first numToRemove elements; those behind them move to the front. A bucket
        left empty gives its storage back. */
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

    /** Destroys every element of the bucket and gives its storage back. */
    void clear (int bucket)
    {
        auto& size = sizes[(size_t) bucket];
        const auto numFixed = juce::jmin (size, roomPerBucket);

        for (int i = 0; i < numFixed; ++i)
            fixedSlot (bucket, i).~Element();

        spills[(size_t) bucket].reset();

        if (numFixed > 0)
        {
            const auto usedBytes = (size_t) numFixed * sizeof (Element);
            const auto bucketBytes = (size_t) roomPerBucket * sizeof (Element);
            storage.release (&fixedSlot (bucket, 0), juce::jmin (bucketBytes, LazyMemoryBlock::roundUpToPages (usedBytes)));
        }

        size = 0;
    }

private:
    Element& fixedSlot (int bucket, int index) const noexcept
    {
        return static_cast<Element*> (storage.getData())[(size_t) bucket * (size_t) roomPerBucket + (size_t) index];
    }

    const int numBuckets;
    LazyMemoryBlock storage;
    const int roomPerBucket;
    std::unique_ptr<int[]> sizes;
    std::unique_ptr<std::unique_ptr<std::vector<Element>>[]> spills;

    JUCE_DECLARE_NON_COPYABLE (DelayWheel)
};

} // namespace Quorvane
