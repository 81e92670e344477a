#pragma once

// A large block of zero-filled memory that the operating system commits page by page as
// it is first written, so reserved but untouched storage costs address space and no
// resident memory. The router reserves its ring and its delay wheel this way. Owned by
// its user; not thread-safe by itself (the user decides which thread touches which part).

#include <juce_core/juce_core.h>

namespace Quorvane
{

class LazyMemoryBlock
{
public:
    /** Reserves numBytes (rounded up to whole pages). When the system refuses to reserve
        that much address space the block falls back to an ordinary zeroed allocation. */
    explicit LazyMemoryBlock (size_t numBytes);
    ~LazyMemoryBlock();

    void* getData() const noexcept { return data; }
    size_t getSize() const noexcept { return size; }
    bool isValid() const noexcept { return data != nullptr; }

    /** Gives the whole pages inside [start, start + numBytes) back to the system; their
        content is lost and they cost nothing until they are written again. Bytes of partly
        covered pages at either end are left alone. */
    void release (void* start, size_t numBytes) noexcept;

    /** How many times pages have been given back (each is a system call). */
    int getNumReleases() const noexcept { return numReleases; }

    static size_t getPageSize() noexcept;

    /** numBytes rounded up to whole pages. */
    static size_t roundUpToPages (size_t numBytes) noexcept;

private:
    void* data = nullptr;
    size_t size = 0;
    bool mapped = false;
    int numReleases = 0;

    JUCE_DECLARE_NON_COPYABLE (LazyMemoryBlock)
};

} // namespace Quorvane
