// Size and geometry of one storage volume, each value marked valid by a bit.
#ifndef VORN_SYSMOD_STORAGEVOLUMEINFORMATION_H
#define VORN_SYSMOD_STORAGEVOLUMEINFORMATION_H

#include <cstddef>
#include <cstdint>

namespace Interface {
namespace SysMod {
namespace Discovery {

// A plain record with no constructor or initialisers: a filler must set validFields itself, and a
// reader tests a value's bit there before using the value, since 0 alone does not say "absent".
struct StorageVolumeInformation
{
    enum
    {
        // One distinct bit per value, so they combine by OR: block size with bus id gives 0x0002 |
        // 0x0040 = 0x0042.
        VALID_USEABLE_BLOCKS = 0x0001,
        VALID_BLOCK_SIZE = 0x0002,
        VALID_NATIVE_BLOCK_SIZE = 0x0004,
        VALID_CYLINDERS = 0x0008,
        VALID_HEADS = 0x0010,
        VALID_SECTORS = 0x0020,
        VALID_BUS_ID = 0x0040,
        VALID_TARGET_ID = 0x0080,
        VALID_LUN_ID = 0x0100
    };

    std::uint16_t validFields;
    std::uint64_t useableBlocks;    // 512-byte blocks
    std::uint64_t blockSize;
    std::uint64_t nativeBlockSize;
    std::uint64_t cylinders;
    std::uint64_t heads;
    std::uint64_t sectors;
    std::uint8_t busId;
    std::uint8_t targetId;
    std::uint8_t lunId;
};

// Pins the layout on 8-byte alignment: 2 bytes of flags padded to 8, six 8-byte values up to 56,
// three id bytes, then 5 bytes of tail padding. Reordering or widening a field stops the build.
static_assert(sizeof(StorageVolumeInformation) == 64, "volume information record");
static_assert(offsetof(StorageVolumeInformation, useableBlocks) == 8, "volume information record");
static_assert(offsetof(StorageVolumeInformation, sectors) == 48, "volume information record");
static_assert(offsetof(StorageVolumeInformation, busId) == 56, "volume information record");
static_assert(offsetof(StorageVolumeInformation, lunId) == 58, "volume information record");

} // namespace Discovery
} // namespace SysMod
} // namespace Interface

#endif
