/*
 * Holds the arithmetic for sizing an SSD cache: picking a record by algorithm, converting line
 * sizes to blocks, and bounding volume size and line count. The functions keep no state, and 0
 * stands for "not possible".
 */
#include "ssdcachingrules.h"

namespace Schema {
namespace SSDCaching {

unsigned int recordIndexFor(int algorithm)
{
    // Algorithms 1 to 4 map to indexes 0 to 3; any other value shares index 1 with algorithm 2.
    if (algorithm >= 1 && algorithm <= 4)
        return static_cast<unsigned int>(algorithm - 1);
    return 1;
}

unsigned long long lineBlocksForKB(unsigned long long cacheLineSizeKB)
{
    // Two blocks per KB, hence 512-byte blocks.
    switch (cacheLineSizeKB) {
    case 64:
        return 128;
    case 128:
        return 256;
    case 256:
        return 512;
    default:
        return 0;
    }
}

unsigned long long maxDataVolumeBlocks(unsigned long long lineBlocks, unsigned int bits)
{
    const unsigned long long kSixtyFourBits = 0x00FFFFFFFFFFFFFFull;
    if (bits == 0)
        return 0;
    // Shifts only if no set bit is lost: 128 blocks with 32 bits give 549755813888. The test on
    // bits also keeps both shift counts below 64.
    if (bits < 64 && (lineBlocks >> (64 - bits)) == 0)
        return lineBlocks << bits;
    return lineBlocks * kSixtyFourBits;
}

unsigned long long maxCacheLines(const Record& record, unsigned int memoryAvailable)
{
    // Prevents a division by zero and an unsigned wrap in the subtraction.
    if (record.bytesPerCacheLine == 0 || record.fixedHeaderSize >= memoryAvailable)
        return 0;
    return (memoryAvailable - record.fixedHeaderSize) / record.bytesPerCacheLine;
}

} // namespace SSDCaching
} // namespace Schema
