/*
 * Lists the storage volumes behind an array controller or a host bus adapter and publishes each
 * one as a child device with its bus type, in-use state and geometry. The filter first rules out
 * devices with no drives; the two visit overloads then open a read pass and hand over to one
 * shared discover. That walks the handles the iterator returns, turns each into property fields
 * and builds a volume from them. A volume that stays silent is represented by a marked copy of the
 * child found earlier, if there is one. Marks are cleared only after the whole walk, because
 * publishing has to come first.
 */
#include "discoverstoragevolume.h"

#include <cstdio>
#include <cstring>

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "attributevalue.h"
#include "commonstring.h"
#include "controllerinfonames.h"
#include "conversion.h"
#include "device.h"
#include "devicefinder.h"
#include "devicehandle.h"
#include "deviceiterators.h"
#include "discoveryhelpers.h"
#include "filter.h"
#include "filterofastatus.h"
#include "filterreturn.h"
#include "hostbusadapter.h"
#include "hostbusadapternames.h"
#include "nonveldraphysicaldrivenames.h"
#include "pair.h"
#include "storagevolume.h"
#include "storagevolumenames.h"
#include "sysmoddiscovery.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace Volume = Interface::StorageMod::StorageVolume;
namespace AC = Interface::StorageMod::ArrayController;
namespace HBA = Interface::StorageMod::HostBusAdapter;
namespace Reasons = Interface::VORNMod::UnavailableOperationReason;
using Interface::SysMod::Discovery::StorageVolumeInformation;

using Discovery::longDecimal;
using Discovery::publishValue;

// Matching is exact and case-sensitive. "SCSI" and "SCSIPT" share one value, and a field that
// matches none of the names, a blank one included, is reported as the other type and not as an
// error.
std::string busTypeFor(const std::string& field)
{
    if (field == "RAID")
        return Volume::ATTR_VALUE_VOLUME_BUS_TYPE_RAID;
    if (field == "SCSI" || field == "SCSIPT")
        return Volume::ATTR_VALUE_VOLUME_BUS_TYPE_SCSI;
    if (field == "ATA")
        return Volume::ATTR_VALUE_VOLUME_BUS_TYPE_ATA;
    if (field == "NVME")
        return Volume::ATTR_VALUE_VOLUME_BUS_TYPE_NVME;
    return Volume::ATTR_VALUE_VOLUME_BUS_TYPE_OTHER;
}

// Each value is published only when its bit is set in validFields, so an unread value leaves its
// attribute absent instead of showing a misleading zero. With validFields at 0 nothing is
// published.
void publishGeometry(Core::Device& volume, const StorageVolumeInformation& info)
{
    typedef StorageVolumeInformation Info;
    const unsigned int valid = info.validFields;
    if (valid & Info::VALID_BLOCK_SIZE)
        publishValue(volume, Volume::ATTR_NAME_BLOCK_SIZE, longDecimal(info.blockSize));
    if (valid & Info::VALID_CYLINDERS)
        publishValue(volume, Volume::ATTR_NAME_CYLINDERS, longDecimal(info.cylinders));
    if (valid & Info::VALID_HEADS)
        publishValue(volume, Volume::ATTR_NAME_HEADS, longDecimal(info.heads));
    if (valid & Info::VALID_SECTORS)
        publishValue(volume, Volume::ATTR_NAME_SECTORS, longDecimal(info.sectors));
    if (valid & Info::VALID_USEABLE_BLOCKS)
        publishValue(volume, Volume::ATTR_NAME_USEABLE_BLOCKS, longDecimal(info.useableBlocks));
    if ((valid & Info::VALID_USEABLE_BLOCKS) && (valid & Info::VALID_BLOCK_SIZE))
        publishValue(volume, Volume::ATTR_NAME_USEABLE_BYTES, longDecimal(info.useableBlocks << 9));
    if (valid & Info::VALID_NATIVE_BLOCK_SIZE)
        publishValue(volume, Volume::ATTR_NAME_NATIVE_BLOCK_SIZE, longDecimal(info.nativeBlockSize));
    if (valid & Info::VALID_BUS_ID)
        publishValue(volume, Volume::ATTR_NAME_VOLUME_BUS_ID, longDecimal(info.busId));
    if (valid & Info::VALID_TARGET_ID)
        publishValue(volume, Volume::ATTR_NAME_VOLUME_TARGET_ID, longDecimal(info.targetId));
    if (valid & Info::VALID_LUN_ID)
        publishValue(volume, Volume::ATTR_NAME_VOLUME_LUN_ID, longDecimal(info.lunId));
}

// The volume an earlier look found below `device` that the handle's fields
// name: the same block device at the same place (its node, its sysfs folder
// and the model sysfs gives); null when there is none.
Common::shared_ptr<Core::Device> keptVolume(Core::Device& device, const Core::SysMod::DevicePropertyTable& fields)
{
    using namespace Core::SysMod;
    // The first match wins. Children of other types can sit below the same device, so the cast
    // picks out the volumes and skips the rest.
    for (Core::Device::ChildIterator child = device.beginChild(); child != device.endChild(); ++child) {
        Schema::StorageVolume* volume = dynamic_cast<Schema::StorageVolume*>(child->get());
        if (!volume)
            continue;
        DevicePropertyTable kept;
        // The child's own handle is parsed into a second table, so both sides are compared in the
        // same form. All three fields must agree; the serial number takes no part, since a silent
        // volume may not have given it.
        toPropertyTable(static_cast<ConcreteSCSIDevice&>(*volume).handle(), kept);
        if (kept[SPID_ACCESS_NAME] == fields[SPID_ACCESS_NAME] && kept[SPID_BASE_ID] == fields[SPID_BASE_ID]
            && kept[SPID_MODEL] == fields[SPID_MODEL])
            return *child;
    }
    return Common::shared_ptr<Core::Device>();
}

}  // namespace

DiscoverStorageVolume::DiscoverStorageVolume() : Core::DeviceOperation(MODIFIER_DEFAULT) {}

DiscoverStorageVolume::~DiscoverStorageVolume() {}

std::string DiscoverStorageVolume::nameImpl() const
{
    // The same name is passed on by discover when it notes a volume that was listed but not read.
    return AC::OPERATION_DISCOVER_STORAGE_VOLUMES;
}

Core::DeviceOperation::EnType DiscoverStorageVolume::eTypeImpl() const
{
    return DISCOVER;
}

Common::shared_ptr<Core::Filter> DiscoverStorageVolume::pFilterImpl() const
{
    // Array controllers and host bus adapters are tested in different ways; a device of any other
    // type leaves with the verdict as default-constructed.
    class DiscoverStorageVolumeFilter : public Core::Filter {
    public:
        virtual ~DiscoverStorageVolumeFilter() {}
        virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const
        {
            Core::FilterReturn verdict;
            const std::string type = device->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE);
            if (type == AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER) {
                // The status filter speaks first. If it refuses, its own reason is returned
                // untouched, and the drive count is looked at only for a controller it allows.
                verdict = FilterOFAStatus().applyImpl(device);
                if (verdict.allowed) {
                    bool drives = false;
                    // A missing count attribute is treated like a count of zero: drives stays
                    // false and the operation becomes not applicable.
                    if (device->hasAttribute(AC::ATTR_NAME_PHYSICAL_DRIVE_COUNT)) {
                        unsigned long long count = 0;
                        Conversion::toNumber(count, device->getValueFor(AC::ATTR_NAME_PHYSICAL_DRIVE_COUNT));
                        drives = static_cast<unsigned short>(count) != 0;
                    }
                    if (!drives) {
                        verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
                        verdict.Comment("No physical drives means no possible logical drives or storage volumes");
                    }
                }
            } else if (type == HBA::ATTR_VALUE_TYPE_HBA) {
                // For an adapter the test is a search down the device tree for a physical drive,
                // not a count. The drives must therefore already be published below the adapter
                // when this filter runs, or the operation is refused.
                Core::DeviceFinder finder(device);
                finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
                    Interface::VORNMod::Device::ATTR_NAME_TYPE,
                    Core::AttributeValue(std::string(
                        Interface::StorageMod::NonVeldraPhysicalDrive::ATTR_VALUE_TYPE_NON_VELDRA_PHYSICAL_DRIVE))));
                if (!finder.find(Core::DeviceFinder::DIRECTION_DOWN)) {
                    verdict = Reasons::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE;
                    verdict.Comment("No physical drives means no possible storage volumes");
                }
            }
            return verdict;
        }
    };
    return Common::shared_ptr<Core::Filter>(new DiscoverStorageVolumeFilter());
}

Core::OperationReturn DiscoverStorageVolume::visit(Schema::ArrayController& controller)
{
    // A named local, so it lives until discover has returned. The controller is then passed twice,
    // once as the parent to publish under and once as the channel whose handle is queried.
    const Discovery::PassReads passReads(*this);
    return discover(controller, controller);
}

Core::OperationReturn DiscoverStorageVolume::visit(Schema::HostBusAdapter& adapter)
{
    const Discovery::PassReads passReads(*this);
    // discover returns success on every path, so an adapter that was not read must be turned away
    // here. Otherwise its empty listing would look like a complete one.
    if (Discovery::adapterNotReadThisLook(adapter))
        return Discovery::listingFailed();
    return discover(adapter, adapter);
}

// New volumes are attached to device, while channel serves only to supply the handle for the
// listing. Both refer to the same object in the two visit overloads.
Core::OperationReturn DiscoverStorageVolume::discover(Core::Device& device, ConcreteSCSIDevice& channel)
{
    using namespace Core::SysMod;
    StorageVolumeIterator volumes(channel.handle());
    // Holds the volumes that answered in this walk; the shared pointers keep them alive for the
    // sweep after the loop.
    Common::list<Common::shared_ptr<Core::Device>> answered;
    for (Common::list<std::string>::const_iterator it = volumes.volumes.begin(); it != volumes.volumes.end(); ++it) {
        DevicePropertyTable fields;
        toPropertyTable(*it, fields);
        // A volume that did not give its identity this look keeps the one
        // an earlier look read, with that look's values, marked as not
        // answering: its serial number not read is no other volume. With
        // none kept, it is listed as it stands, marked as not read.
        const bool silent = fields[SPID_STATUS] == Interface::SysMod::Discovery::VOLUME_NOT_ANSWERING;
        if (silent) {
            Common::shared_ptr<Core::Device> kept = keptVolume(device, fields);
            if (kept) {
                // The mark is set on a clone, which then goes through publish like any other
                // volume. The continue skips the answered list, so this entry gives the sweep no
                // cause to remove the mark.
                Common::shared_ptr<Core::Device> copy = kept->clone();
                publishValue(*copy, HBA::ATTR_NAME_NOT_ANSWERING, HBA::ATTR_VALUE_NOT_ANSWERING_TRUE);
                publish(device, copy);
                continue;
            }
        }
        Common::shared_ptr<Core::Device> volume(new Schema::StorageVolume(
            *it, fields[SPID_UNIQUE_IDENTIFIER], fields[SPID_MODEL], fields[SPID_SERIAL_NUMBER],
            fields[SPID_ACCESS_NAME]));
        publishValue(*volume, Volume::ATTR_NAME_VOLUME_BUS_TYPE, busTypeFor(fields[SPID_BUS_TYPE]));
        // There are three outcomes: true, false, or no attribute at all when the field is neither
        // "YES" nor "NO". Unknown use is thus not reported as free.
        if (fields[SPID_IN_USE] == "YES")
            publishValue(*volume, Volume::ATTR_NAME_VOLUME_IN_USE, Volume::ATTR_VALUE_VOLUME_IN_USE_TRUE);
        else if (fields[SPID_IN_USE] == "NO")
            publishValue(*volume, Volume::ATTR_NAME_VOLUME_IN_USE, Volume::ATTR_VALUE_VOLUME_IN_USE_FALSE);
        StorageVolumeInformation info;
        // Zeroing clears validFields too, so a bit found set afterwards was put there by the call
        // below.
        std::memset(&info, 0, sizeof info);
        // If this query fails the volume is still published, only without its geometry.
        if (Interface::SysMod::Discovery::GetStorageVolumeInformation(*it, info))
            publishGeometry(*volume, info);
        publish(device, volume);
        if (!silent) {
            // The sweep below compares devices by value and not by pointer, because publishing may
            // have updated an existing child instead of adding this object.
            answered.push_back(volume);
            continue;
        }
        // Reached only by a silent volume with no earlier child to stand in for it. It has been
        // published by now with whatever fields the handle held.
        Discovery::noteListedNotRead(device, *volume, nameImpl());
    }
    // Published again over a kept copy, whose attributes it updates: it
    // answered, so the copy's mark goes.
    for (Core::Device::ChildIterator child = device.beginChild(); child != device.endChild(); ++child)
        for (const Common::shared_ptr<Core::Device>& volume : answered)
            if (*child && **child == *volume)
                (*child)->Clear(HBA::ATTR_NAME_NOT_ANSWERING);
    // Silent volumes do not change the status; they show through the mark or the note made for
    // them.
    return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
}

}  // namespace Operations
