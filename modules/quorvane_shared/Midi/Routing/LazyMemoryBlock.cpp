/*
 * Reserves a block with an anonymous private mmap on POSIX platforms, asking for no swap
 * reservation where MAP_NORESERVE exists, and falls back to calloc when the mapping fails or mmap
 * is absent. The mapped flag records which path succeeded, so the destructor picks munmap or free,
 * and release picks madvise or memset.
 */
#include "LazyMemoryBlock.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC || JUCE_ANDROID
#include <sys/mman.h>
#include <unistd.h>
#define QUORVANE_HAS_MMAP 1
#else
#define QUORVANE_HAS_MMAP 0
#endif

#include <cstdlib>
#include <cstring>

namespace Quorvane
{

size_t LazyMemoryBlock::getPageSize() noexcept
{
#if QUORVANE_HAS_MMAP
    // Computed once, on the first call; jmax keeps a failed sysconf (-1) from giving a zero or
    // huge page size.
    static const size_t pageSize = (size_t) juce::jmax (1L, sysconf (_SC_PAGESIZE));
    return pageSize;
#else
    return 4096;
#endif
}

size_t LazyMemoryBlock::roundUpToPages (size_t numBytes) noexcept
{
    const auto page = getPageSize();
    // With 4096-byte pages, 5000 bytes become 8192 and 0 stays 0.
    return ((numBytes + page - 1) / page) * page;
}

LazyMemoryBlock::LazyMemoryBlock (size_t numBytes)
    : size (roundUpToPages (numBytes))
{
    // A zero-byte request allocates nothing, so data stays nullptr and isValid is false.
    if (size == 0)
        return;

#if QUORVANE_HAS_MMAP
    auto flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_NORESERVE
    flags |= MAP_NORESERVE;
#endif
    auto* p = mmap (nullptr, size, PROT_READ | PROT_WRITE, flags, -1, 0);

    if (p != MAP_FAILED)
    {
        data = p;
        mapped = true;
        return;
    }
#endif

    // Large zeroed allocations are usually lazily committed by the C library as well.
    data = std::calloc (1, size);

    // Keeps getSize consistent with a failed allocation.
    if (data == nullptr)
        size = 0;
}

LazyMemoryBlock::~LazyMemoryBlock()
{
#if QUORVANE_HAS_MMAP
    if (mapped)
    {
        munmap (data, size);
        return;
    }
#endif

    std::free (data);
}

void LazyMemoryBlock::release (void* start, size_t numBytes) noexcept
{
    if (data == nullptr || numBytes == 0)
        return;

    const auto page = getPageSize();
    const auto begin = (size_t) ((char*) start - (char*) data);
    const auto end = juce::jmin (size, begin + numBytes);
    // For example, with begin 100, 9000 bytes and 4096-byte pages: end is 9100, and only the page
    // [4096, 8192) is released.
    const auto firstWholePage = roundUpToPages (begin);
    const auto lastWholePageEnd = (end / page) * page;

    if (lastWholePageEnd <= firstWholePage)
        return;

    ++numReleases;

#if QUORVANE_HAS_MMAP
    if (mapped)
    {
        madvise ((char*) data + firstWholePage, lastWholePageEnd - firstWholePage, MADV_DONTNEED);
        return;
    }
#endif

    // Without a mapping, the pages cannot be given back; zeroing them at least leaves the same
    // content a fresh page would have.
    std::memset ((char*) data + firstWholePage, 0, lastWholePageEnd - firstWholePage);
}

} // namespace Quorvane
