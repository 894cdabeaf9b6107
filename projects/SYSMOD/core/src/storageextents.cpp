// The used pieces of one volume: its mounted or swap partitions, and the
// whole volume when it is mounted itself.
#include "sysmoddiscovery.h"

#include "commonstring.h"
#include "devicehandle.h"
#include "fmitem.h"
#include "sysfsattribute.h"
#include "sysmodlog.h"
#include "sysmodtext.h"

#include <cctype>

namespace Interface {
namespace SysMod {
namespace Discovery {

using namespace Core::SysMod;

namespace {

// A "start" or "size" attribute in 512-byte units, as bytes; 0 when the file
// is missing.
std::uint64_t SectorsAsBytes(const std::string& path)
{
    std::string text;
    const AttributeState state = ReadAttribute(path, text);
    if (state == ATTRIBUTE_MISSING)
        return 0;
    // A count whose bytes do not fit 64 bits is as malformed as no number.
    unsigned long long sectors = 0;
    if (state != ATTRIBUTE_PRESENT || !IsDecimal(text, &sectors) || sectors > ~0ULL / 512ULL) {
        Log::Line(Log::LEVEL_DISCOVERY, "Malformed attribute %s taken as 0.", path.c_str());
        return 0;
    }
    return sectors * 512ULL;
}

// The partition number of a name's suffix: "1" of sda1, and "p1" of an NVMe
// namespace's nvme0n1p1 gives 1 as well.
std::uint32_t PartitionNumber(const std::string& suffix)
{
    std::string digits = suffix;
    if (digits.size() > 1 && digits[0] == 'p' && std::isdigit(static_cast<unsigned char>(digits[1])))
        digits.erase(0, 1);
    return static_cast<std::uint32_t>(Text::ToNumber<int>(digits));
}

} // namespace

int DiscoverStorageExtents(const std::string& volumeHandle, Common::list<StorageExtentInfo>& extents)
{
    extents.clear();
    DevicePropertyTable table;
    toPropertyTable(volumeHandle, table);
    const std::string& deviceNode = table[SPID_DEVICE_NODE];
    const bool cciss = table[SPID_DRIVER_ID] == "cciss";
    const std::string volumeName = FMItem::baseName(deviceNode);

    std::string volumeDirectory = table[SPID_BASE_ID];
    {
        FMDirectory folder(volumeDirectory);
        const std::string child = folder.FindFirstChild("block*", false);
        if (!child.empty())
            volumeDirectory = FMItem(child).canonicalName();
    }
    const std::string prefix = cciss ? "cciss!" + volumeName + "p" : volumeName;

    int count = 0;
    const auto whole = s_PartitionMountMap.find(deviceNode);
    if (!deviceNode.empty() && whole != s_PartitionMountMap.end()) {
        StorageExtentInfo extent;
        extent.number = 0;
        extent.mountPoint = whole->second;
        extent.offset = SectorsAsBytes(volumeDirectory + "/start");
        extent.size = SectorsAsBytes(volumeDirectory + "/size");
        extents.push_back(extent);
        ++count;
    }

    if (volumeDirectory.empty() || volumeName.empty())
        return count;
    FMDirectory folder(volumeDirectory);
    Common::list<FMItem> partitions;
    folder.FindChildren(prefix + "*", partitions, false, false);
    for (Common::list<FMItem>::iterator it = partitions.begin(); it != partitions.end(); ++it) {
        const std::string suffix = it->baseName().substr(prefix.size());
        const std::string path = cciss ? deviceNode + "p" + suffix : deviceNode + suffix;
        const auto mounted = s_PartitionMountMap.find(path);
        if (mounted == s_PartitionMountMap.end())
            continue;
        StorageExtentInfo extent;
        extent.number = PartitionNumber(suffix);
        extent.offset = SectorsAsBytes(it->path() + "/start");
        extent.size = SectorsAsBytes(it->path() + "/size");
        extent.mountPoint = mounted->second;
        extents.push_back(extent);
        ++count;
    }
    return count;
}

} // namespace Discovery
} // namespace SysMod
} // namespace Interface
