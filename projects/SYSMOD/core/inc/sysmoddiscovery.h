// Discovery through Linux: the machine's storage adapters, the physical and
// logical devices behind each, the operating system's volumes and their
// extents. Every result is a DeviceHandle text (devicehandle.h) or a plain
// record; nothing throws and nothing is retained between calls except the
// driver white list and the partition mount map.
#ifndef VORN_SYSMOD_SYSMODDISCOVERY_H
#define VORN_SYSMOD_SYSMODDISCOVERY_H

#include "list.h"
#include "map.h"
#include "storageadapterdiscoverypredicate.h"
#include "storageextentinfo.h"
#include "storagevolumeinformation.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Interface {
namespace SysMod {
namespace Discovery {

// --- Adapters --------------------------------------------------------------

// Appends to the four lists (never clears them): array controllers, CSMI
// HBAs paired with a controller number, NVMe controllers, every other
// adapter. The result counts the NVMe and other adapters of the PCI scan,
// the unpaired CSMI adapters and the SCSI hosts examined. An array
// controller whose node is busy for a moment (held by another program) is
// listed as one all the same, and an NVMe controller's node is opened to
// see whether the controller is live: the status word of a busy one says
// so (busynodes.h), and nothing is read through it that look.
int DiscoverStorageAdapters(Common::list<std::string>& arrayControllers, Common::list<std::string>& csmiAdapters,
                            Common::list<std::string>& nvmeDevices, Common::list<std::string>& otherAdapters,
                            StorageAdapterDiscoveryPredicate& predicate);

// --- Physical devices ------------------------------------------------------

enum EnPhysicalDeviceType
{
    PHYSICAL_DEVICE_DRIVE = 0,
    PHYSICAL_DEVICE_TAPE_DRIVE = 1,
    PHYSICAL_DEVICE_EXPANDER = 5,
    PHYSICAL_DEVICE_SEP = 6,
    PHYSICAL_DEVICE_EXTERNAL_ARRAY_CONTROLLER = 7,
    // End devices the topology reaches that gave no answer to their
    // INQUIRY, so of no known kind: listed so that a caller sees that the
    // lists of the other kinds may lack a device that is there.
    PHYSICAL_DEVICE_UNANSWERED = 0x100
};

// Device kind (an EnPhysicalDeviceType value, or an unrecognised device-type
// code of the controller) to the handles of that kind in the order found.
typedef Common::map<unsigned short, Common::list<std::string> > PhysicalDeviceLists;

// The handles of one kind of those lists into `into` (empty when there are
// none of it).
inline void CopyKind(const PhysicalDeviceLists& lists, unsigned short kind, Common::list<std::string>& into)
{
    PhysicalDeviceLists::const_iterator ofKind = lists.find(kind);
    into = ofKind == lists.end() ? Common::list<std::string>() : ofKind->second;
}

// Empties `devices`, then lists the devices behind the adapter: an array
// controller is asked with REPORT PHYSICAL LUNS, every other adapter is
// walked through CSMI. Returns the number of handles listed, or -1 when the
// controller did not answer its list (no list is no empty list).
int DiscoverUnmaskedPhysicalDevices(const std::string& adapterHandle, PhysicalDeviceLists& devices);
// Appends the handle of a hidden device of an array controller, addressed
// by its drive index alone. False (nothing appended) for other adapters.
bool DiscoverMaskedPhysicalDevice(const std::string& controllerHandle, unsigned short driveIndex,
                                  EnPhysicalDeviceType kind, Common::list<std::string>& devices);
// The CSMI phy and expander walk of a host bus adapter. Returns the number
// of handles listed, or -1 (nothing listed) when a request of the walk did
// not answer: the node, the phy table, an expander's REPORT GENERAL or
// DISCOVER.
int DiscoverCSMIPhysicalDevices(const std::string& adapterHandle, PhysicalDeviceLists& devices);
// The walks of several host bus adapters on the calling thread, taking
// turns: before each SMP DISCOVER an adapter waits until 50 ms have passed
// since its own previous request ended (the platform's clock and sleep), and
// while it waits the other adapters' walks go on. Each adapter's requests
// keep the depth-first order of its walk alone. devices[i] and the i-th
// count are those of adapterHandles[i].
std::vector<int> DiscoverCSMIPhysicalDevices(const std::vector<std::string>& adapterHandles,
                                             std::vector<PhysicalDeviceLists>& devices);

// --- Logical devices -------------------------------------------------------

// Logical-drive number to handle.
typedef Common::map<unsigned short, std::string> LocalLogicalDevices;

// Empties both containers, then lists the controller's logical devices:
// external ones in `external` (report order), local ones in `local` by
// number. Returns the number of entries reported, -1 when the controller
// did not answer its list (both containers then empty).
int DiscoverUnmaskedLogicalDevices(const std::string& controllerHandle, Common::list<std::string>& external,
                                   LocalLogicalDevices& local);
// Adds the handle of a hidden logical drive by number; false when `local`
// already holds that number.
bool DiscoverMaskedLogicalDevice(const std::string& controllerHandle, unsigned short number,
                                 LocalLogicalDevices& local);

// --- Volumes and extents ---------------------------------------------------

// Device path (first field of a mount-table entry) to its mount directories
// joined by ","; rebuilt by every DiscoverStorageVolumes that looks at
// /sys/block anew (see BlockDeviceScope). Every volume and partition looks
// itself up here, so the lookup takes the logarithm of the number of
// mounts, not a walk over all of them.
extern std::map<std::string, std::string> s_PartitionMountMap;

// Appends one handle per block device below the adapter; returns how many.
// A volume whose identity the device did not give this look (its node did
// not open for a moment, or an INQUIRY page it lists, or ATA IDENTIFY, went
// unanswered) carries VOLUME_NOT_ANSWERING in its status field: its serial
// number and identifiers are not read, not absent.
int DiscoverStorageVolumes(const std::string& adapterHandle, Common::list<std::string>& volumes);
extern const char VOLUME_NOT_ANSWERING[];

// The volume discoveries of one re-enumeration pass share one look at
// /sys/block (its entries, where their links and their devices' links lead)
// and at the mount tables, instead of every adapter looking at every block
// device again. While the calling thread holds a scope, DiscoverStorageVolumes
// uses the look an earlier call took under the same pass and generation, and
// otherwise takes a new one, which replaces the old. The generation is asked
// at every call (the command layer's count of writes and bus rescans), so a
// write or rescan between two adapters makes the next one look again; a new
// pass always does. When rescans tells that only bus rescans came since the
// earlier look, and of which adapters, the new look reads again only what
// lies below those adapters (a rescan adds and removes block devices below
// its own adapter only) and the names that came or went; every other entry
// is taken as it was. What is read of each block device of the adapter
// itself (size, attributes, vital product data) is read on every call. With
// no scope (pass 0) every call looks for itself.
class BlockDeviceScope
{
public:
    typedef std::uint64_t (*Generation)();
    // True when nothing but bus rescans came after the generation given,
    // with the handles of the adapters rescanned; false otherwise.
    typedef bool (*RescansSince)(std::uint64_t generation, std::vector<std::string>& handles);
    // pass 0 opens nothing: the thread's earlier scope, if any, stays in force.
    BlockDeviceScope(std::uint64_t pass, Generation generation, RescansSince rescans = nullptr);
    ~BlockDeviceScope();

    BlockDeviceScope(const BlockDeviceScope&) = delete;
    BlockDeviceScope& operator=(const BlockDeviceScope&) = delete;

private:
    std::uint64_t m_outerPass;
    Generation m_outerGeneration;
    RescansSince m_outerRescans;
    bool m_opened;
};
// Fills what can be learnt of the volume; always true, `validFields` tells.
bool GetStorageVolumeInformation(const std::string& volumeHandle, StorageVolumeInformation& info);

// Empties `extents`, then lists the volume's mounted and swap partitions
// (and the whole volume when it is mounted itself); returns how many.
int DiscoverStorageExtents(const std::string& volumeHandle, Common::list<StorageExtentInfo>& extents);

} // namespace Discovery
} // namespace SysMod
} // namespace Interface

#endif
