// Arithmetic of the SSD caching algorithms.
#include "ssdcachingrules.h"

#include <gtest/gtest.h>

namespace {

using namespace Schema::SSDCaching;

TEST(SSDCachingRules, AlgorithmValueSelectsRecord)
{
    EXPECT_EQ(recordIndexFor(1), 0u);
    EXPECT_EQ(recordIndexFor(2), 1u);
    EXPECT_EQ(recordIndexFor(4), 3u);
    // Values 1, 2 and 4 map to the value minus one; 0 and 7 fall back to index 1, the record of
    // value 2.
    EXPECT_EQ(recordIndexFor(0), 1u);
    EXPECT_EQ(recordIndexFor(7), 1u);
}

TEST(SSDCachingRules, LargestDataVolume)
{
    const unsigned long long kAll56 = 0x00FFFFFFFFFFFFFFull;
    EXPECT_EQ(maxDataVolumeBlocks(256, 0), 0u);
    EXPECT_EQ(maxDataVolumeBlocks(256, 20), 256ull << 20);
    EXPECT_EQ(maxDataVolumeBlocks(256, 64), 256 * kAll56);
    EXPECT_EQ(maxDataVolumeBlocks(128, 56), 128ull << 56);
    // A product beyond 64 bits answers as 64 bits does, never a wrapped
    // small number (128 * 2^57 would wrap to 0).
    EXPECT_EQ(maxDataVolumeBlocks(128, 57), 128 * kAll56);
    // 512 << 55 is 2^64, one past the range. The expected product wraps too, in unsigned
    // arithmetic, to 2^64 - 512, so the function must arrive at that same large number.
    EXPECT_EQ(maxDataVolumeBlocks(512, 55), 512 * kAll56);
    EXPECT_EQ(maxDataVolumeBlocks(512, 63), 512 * kAll56);
    EXPECT_EQ(maxDataVolumeBlocks(256, 200), 256 * kAll56);
    EXPECT_EQ(maxDataVolumeBlocks(0, 63), 0u);

    EXPECT_EQ(lineBlocksForKB(64), 128u);
    EXPECT_EQ(lineBlocksForKB(128), 256u);
    EXPECT_EQ(lineBlocksForKB(256), 512u);
    EXPECT_EQ(lineBlocksForKB(32), 0u);
}

TEST(SSDCachingRules, CacheLinesFitInAvailableMemory)
{
    Record record = {100, 50, 0, 0, 0};
    // The first field is taken off before dividing: (1100 - 100) / 50 = 20.
    EXPECT_EQ(maxCacheLines(record, 1100), 20u);
    EXPECT_EQ(maxCacheLines(record, 100), 0u);
    // One byte short of the fixed 100: an unsigned subtraction would wrap to a huge count, so the
    // answer must be 0.
    EXPECT_EQ(maxCacheLines(record, 99), 0u);
    // A zero line size must answer 0 instead of dividing by it.
    record.bytesPerCacheLine = 0;
    EXPECT_EQ(maxCacheLines(record, 1100), 0u);
}

} // namespace
