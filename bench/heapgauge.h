// The heap of the benchmark's process, told apart: what the simulated
// devices allocate while they answer an ioctl is the simulation's, every
// other allocation (by operator new) the system's. The process's operator
// new and delete are replaced (heapgauge.cpp) to keep the counts; bytes are
// counted as the C library's allocator lays a block out, not as requested.
#ifndef VORN_BENCH_HEAPGAUGE_H
#define VORN_BENCH_HEAPGAUGE_H

#include <cstdint>

namespace Bench {

struct HeapFigures
{
    std::int64_t productLive = 0;  // the system's bytes now
    std::int64_t productPeak = 0;  // the most since the last ResetHeapPeak
    std::int64_t simLive = 0;      // the simulation's bytes now
    // Blocks the system has asked for so far, and of them those of 1 KiB or
    // more: the C library's allocator serves those outside its per-thread
    // cache, after merging the small blocks freed since (the part of its
    // work that grows with how scattered the heap is).
    std::int64_t productBlocks = 0;
    std::int64_t productLargeBlocks = 0;
};

HeapFigures Heap();
// The peak starts again from what lives now.
void ResetHeapPeak();
// Switches the counting off (or on again): blocks allocated while it is
// off are not counted, and neither is their release. What the gauge costs
// per allocation (telling the simulation's from the system's, two atomic
// counts) is then no longer paid; a run that measures CPU switches it off.
void CountHeap(bool on);
bool HeapCounted();

} // namespace Bench

#endif
