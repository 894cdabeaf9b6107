// One used piece of a storage volume: a mounted or swap partition, or the
// whole volume when it carries a file system without a partition table.
#ifndef VORN_SYSMOD_STORAGEEXTENTINFO_H
#define VORN_SYSMOD_STORAGEEXTENTINFO_H

#include <cstdint>
#include <string>

namespace Interface {
namespace SysMod {
namespace Discovery {

struct StorageExtentInfo
{
    StorageExtentInfo() : guid("UNKNOWN"), number(0), offset(0), size(0), windowsDynamicDisk(false) {}

    std::string guid;           // "UNKNOWN": no identifier to give
    std::string spareText;
    std::string typeGuid;
    std::uint32_t number;       // partition number; 0 for the whole volume
    std::uint64_t offset;       // bytes
    std::uint64_t size;         // bytes
    std::string mountPoint;     // mount directories, "," between several
    std::string name;
    bool windowsDynamicDisk;
};

} // namespace Discovery
} // namespace SysMod
} // namespace Interface

#endif
