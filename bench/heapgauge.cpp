/*
 * Replaces the process's global operator new and delete so that heap use can be split between the
 * simulated devices and the rest. Allocate puts a header in front of the caller's memory,
 * recording the owner and the counted size, and adds that size to the owner's live total. Release
 * reads the same header to undo exactly that and to find the start of the block. The totals are
 * atomics shared by all threads, which Heap reads and a caller compares before and after a phase.
 */
#include "heapgauge.h"

#include "simplatform.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace Bench {

namespace {

// Before every block: its counted size, whose it is, and how far the block
// starts before the caller's pointer.
struct alignas(16) Header
{
    // Set only for counted blocks; Release must check the owner before reading it.
    std::size_t counted;
    std::uint32_t owner;
    std::uint32_t offset;
};
static_assert(sizeof(Header) == 16, "the header keeps blocks 16-byte aligned");

// PRODUCT and SIM index g_live, which has two entries; UNCOUNTED must never be used as an index.
enum { PRODUCT = 0, SIM = 1, UNCOUNTED = 2 };

std::atomic<bool> g_counting{true};

std::atomic<std::int64_t> g_live[2];
std::atomic<std::int64_t> g_peak{0};
std::atomic<std::int64_t> g_blocks{0};
std::atomic<std::int64_t> g_largeBlocks{0};

// What the C library's allocator takes for `size` bytes: a chunk of at
// least 32 bytes, 8 of them its header, in steps of 16.
std::size_t Counted(std::size_t size)
{
    // 24 bytes give 47, rounded down to 32; 25 bytes give 48; 0 bytes give 16, which the minimum
    // raises to 32.
    const std::size_t chunk = (size + 8 + 15) & ~static_cast<std::size_t>(15);
    return chunk < 32 ? 32 : chunk;
}

void* Allocate(std::size_t size, std::size_t alignment, bool nothrow)
{
    // Plain new passes alignment 0 and gets 16. A larger alignment is itself the offset, so the
    // caller's pointer stays aligned.
    const std::size_t offset = alignment > sizeof(Header) ? alignment : sizeof(Header);
    void* block = nullptr;
    if (alignment > sizeof(Header)) {
        // aligned_alloc is given a multiple of the alignment: 100 bytes at 64 make 227 / 64 * 64 =
        // 192.
        const std::size_t total = (offset + size + alignment - 1) / alignment * alignment;
        block = std::aligned_alloc(alignment, total);
    } else {
        block = std::malloc(offset + size);
    }
    if (!block) {
        if (nothrow)
            return nullptr;
        throw std::bad_alloc();
    }
    char* user = static_cast<char*>(block) + offset;
    // The header ends right at the caller's pointer, so Release finds it without knowing the
    // alignment.
    Header* header = reinterpret_cast<Header*>(user) - 1;
    header->offset = static_cast<std::uint32_t>(offset);
    // The mark stays with the block, so its release is skipped even if counting is on again by
    // then.
    if (!g_counting.load(std::memory_order_relaxed)) {
        header->owner = UNCOUNTED;
        return user;
    }
    header->counted = Counted(size);
    header->owner = Sim::SimPlatform::InsideNode() ? SIM : PRODUCT;
    const std::int64_t live = g_live[header->owner] += static_cast<std::int64_t>(header->counted);
    if (header->owner == PRODUCT) {
        ++g_blocks;
        if (size >= 1024)
            ++g_largeBlocks;
        std::int64_t peak = g_peak.load(std::memory_order_relaxed);
        // A failed exchange reloads peak, so the loop ends once this total is stored or another
        // thread has stored one at least as high.
        while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
        }
    }
    return user;
}

void Release(void* user)
{
    if (!user)
        return;
    Header* header = static_cast<Header*>(user) - 1;
    // The owner comes from the header, not from where the delete runs: a block is taken off the
    // side that allocated it.
    if (header->owner != UNCOUNTED)
        g_live[header->owner] -= static_cast<std::int64_t>(header->counted);
    std::free(static_cast<char*>(user) - header->offset);
}

} // namespace

HeapFigures Heap()
{
    HeapFigures figures;
    figures.productLive = g_live[PRODUCT].load();
    figures.productPeak = g_peak.load();
    figures.simLive = g_live[SIM].load();
    figures.productBlocks = g_blocks.load();
    figures.productLargeBlocks = g_largeBlocks.load();
    return figures;
}

void ResetHeapPeak()
{
    // Block counts are not reset, so callers subtract an earlier reading.
    g_peak = g_live[PRODUCT].load();
}

void CountHeap(bool on)
{
    // Blocks counted earlier are still subtracted when released while counting is off.
    g_counting = on;
}

bool HeapCounted()
{
    return g_counting.load();
}

} // namespace Bench

void* operator new(std::size_t size)
{
    return Bench::Allocate(size, 0, false);
}
void* operator new[](std::size_t size)
{
    return Bench::Allocate(size, 0, false);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Bench::Allocate(size, 0, true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Bench::Allocate(size, 0, true);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return Bench::Allocate(size, static_cast<std::size_t>(alignment), false);
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return Bench::Allocate(size, static_cast<std::size_t>(alignment), false);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return Bench::Allocate(size, static_cast<std::size_t>(alignment), true);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return Bench::Allocate(size, static_cast<std::size_t>(alignment), true);
}
void operator delete(void* user) noexcept
{
    Bench::Release(user);
}
void operator delete[](void* user) noexcept
{
    Bench::Release(user);
}
void operator delete(void* user, std::size_t) noexcept
{
    Bench::Release(user);
}
void operator delete[](void* user, std::size_t) noexcept
{
    Bench::Release(user);
}
void operator delete(void* user, const std::nothrow_t&) noexcept
{
    Bench::Release(user);
}
void operator delete[](void* user, const std::nothrow_t&) noexcept
{
    Bench::Release(user);
}
// The size and alignment passed to any delete are not needed, as the header holds the offset.
void operator delete(void* user, std::align_val_t) noexcept
{
    Bench::Release(user);
}
void operator delete[](void* user, std::align_val_t) noexcept
{
    Bench::Release(user);
}
void operator delete(void* user, std::size_t, std::align_val_t) noexcept
{
    Bench::Release(user);
}
void operator delete[](void* user, std::size_t, std::align_val_t) noexcept
{
    Bench::Release(user);
}
void operator delete(void* user, std::align_val_t, const std::nothrow_t&) noexcept
{
    Bench::Release(user);
}
void operator delete[](void* user, std::align_val_t, const std::nothrow_t&) noexcept
{
    Bench::Release(user);
}
