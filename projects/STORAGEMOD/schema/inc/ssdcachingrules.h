// The arithmetic of a controller's SSD caching algorithms: which record
// an algorithm value selects, the largest data volume a cache line size and
// a bit count allow, and the cache lines the caching memory holds.
#ifndef VORN_SCHEMA_SSDCACHINGRULES_H
#define VORN_SCHEMA_SSDCACHINGRULES_H

// The caching algorithms an SSD cache can be created with.
class SetSSDCacheConfigCreate
{
public:
    enum eCachingAlgorithm : int {
        CACHING_ALGORITHM_1 = 1,
        CACHING_ALGORITHM_2 = 2,
        CACHING_ALGORITHM_3 = 3,
        CACHING_ALGORITHM_4 = 4
    };
};

namespace Schema {
namespace SSDCaching {

// One caching algorithm as the controller describes it.
struct Record {
    unsigned short fixedHeaderSize;
    unsigned char bytesPerCacheLine;
    unsigned char dataVolumesPerCacheVolume;
    unsigned char maxDataVolumeBits;
    unsigned char maxCacheVolumeBits;
};

// Record index of an algorithm value: 1..4 select records 0..3, any other
// value record 1.
unsigned int recordIndexFor(int algorithm);

// Cache-line size in 512-byte blocks for a line size in KB: 128, 256 or
// 512 for 64, 128 or 256 KB, 0 for any other size.
unsigned long long lineBlocksForKB(unsigned long long cacheLineSizeKB);

// lineBlocks * 2^bits in 512-byte blocks: 0 for no bits; 64 bits, and any
// count whose product would not fit in 64 bits, answer
// lineBlocks * (2^56 - 1).
unsigned long long maxDataVolumeBlocks(unsigned long long lineBlocks, unsigned int bits);

// (memoryAvailable - fixedHeaderSize) / bytesPerCacheLine, or 0 when the
// record has no line size or its header does not fit.
unsigned long long maxCacheLines(const Record& record, unsigned int memoryAvailable);

} // namespace SSDCaching
} // namespace Schema

#endif
