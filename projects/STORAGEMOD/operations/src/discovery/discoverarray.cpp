/*
 * Rebuilds a controller's arrays from its logical drives. A visit reads each drive's configuration
 * and status, turns them into drive maps, and merges logical drives that share data drives into
 * one group. Arrays already in the device tree but without logical drives are added after those
 * groups, then handles are filled in and a Schema::Array is handed to the controller for each
 * group that is known well enough. A group's position in the list becomes its array number, so the
 * order of insertion matters throughout. The filters at the end decide whether the operation is
 * available on a controller.
 */
#include "discoverarray.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <set>

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "arraynames.h"
#include "attributevalue.h"
#include "bufferlayouts.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "deleteddevicefinder.h"
#include "devicecommandreturn.h"
#include "devicefinder.h"
#include "deviceiterators.h"
#include "discoveryhelpers.h"
#include "filtercontrollerstatusnoencryptionlockoutcheck.h"
#include "filterofastatus.h"
#include "logicaldrive.h"
#include "logicaldrivenames.h"
#include "map.h"
#include "pair.h"
#include "replyreader.h"
#include "physicaldrivenames.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace AC = Interface::StorageMod::ArrayController;
typedef Common::copy_ptr<_LOGICAL_DRIVE_CONFIG> ConfigBuffer;
typedef Common::copy_ptr<_LOGICAL_DRIVE_STATUS> StatusBuffer;
// Members of the logical drive's configuration and status, from the layout
// table.
#define LDC(member) offsetof(_LOGICAL_DRIVE_CONFIG, member)
#define LDS(member) offsetof(_LOGICAL_DRIVE_STATUS, member)
// The four map types differ only in the buffer they read and the member offsets they use. Data and
// spare maps come from the configuration, failed and active spare maps from the status, so the
// latter two need a successful status read.
typedef PhysicalDriveDriveMapTemplate3<ConfigBuffer, LDC(dwDriveAssignmentMap), 4, LDC(pbBigDriveAssignmentMap), 16,
                                       LDC(wOffsetToExtendedDriveAssignmentMap), 2>
    DataDriveMap;
typedef PhysicalDriveDriveMapTemplate3<ConfigBuffer, LDC(dwSpareAssignmentMap), 4, LDC(pbBigSpareAssignmentMap), 16,
                                       LDC(wOffsetToExtendedSpareAssignmentMap), 2>
    SpareDriveMap;
typedef PhysicalDriveDriveMapTemplate3<StatusBuffer, LDS(dwDriveFailureMap), 4, LDS(pbBigDriveFailureMap), 16,
                                       LDS(wOffsetToExtendedDriveFailureMap), 2>
    FailedDriveMap;
typedef PhysicalDriveDriveMapTemplate3<StatusBuffer, LDS(dwActiveSpareMap), 4, LDS(pbBigActiveSpareMap), 16,
                                       LDS(wOffsetToExtendedActiveSpareMap), 2>
    ActiveSpareMap;

// Copies a map read from a buffer into a controller-sized map (same size
// rule, so the bytes line up).
void assign(PhysicalDriveMap& target, const DriveMap& source)
{
    // The cast selects the DriveMap assignment, so only the base part of the target is replaced.
    static_cast<DriveMap&>(target) = source;
}

// target = target AND NOT other, over the shorter map.
void remove(DriveMap& target, const DriveMap& other)
{
    // Bytes of target beyond the end of other keep their bits. Within the common length, 0x0F with
    // 0x05 removed leaves 0x0A.
    const unsigned long long n = target.length < other.length ? target.length : other.length;
    unsigned char* bytes = target.length ? target.data.bytes() : nullptr;
    const unsigned char* drop = other.bytes();
    for (unsigned long long i = 0; i < n && bytes && drop; ++i)
        bytes[i] = static_cast<unsigned char>(bytes[i] & ~drop[i]);
}

// True as soon as one drive is set in both maps: 0x06 and 0x04 overlap, 0x06 and 0x01 do not. An
// empty map overlaps with nothing.
bool shareADrive(const DriveMap& a, const DriveMap& b)
{
    const unsigned long long n = a.length < b.length ? a.length : b.length;
    const unsigned char* x = a.bytes();
    const unsigned char* y = b.bytes();
    for (unsigned long long i = 0; i < n && x && y; ++i) {
        if (x[i] & y[i])
            return true;
    }
    return false;
}

} // namespace

// Sizes all six maps for the same controller, which lets them be combined byte by byte later. The
// spare type and I/O mode start at the values that hold when nothing else is learned.
DiscoverArray::_ArrayInfo::_ArrayInfo(const BMICDevice& controller)
    : logicalDrives(controller), dataDrives(controller), transientDataDrives(controller), spareDrives(controller),
      activeSpares(controller), failedDrives(controller), spareType(Schema::Array::SPARE_TYPE_DEDICATED),
      acceleratedIOMode(false)
{
}

DiscoverArray::DiscoverArray() : Core::DeviceOperation(MODIFIER_DEFAULT) {}

DiscoverArray::~DiscoverArray() {}

std::string DiscoverArray::nameImpl() const
{
    return AC::OPERATION_DISCOVER_ARRAYS;
}

Core::DeviceOperation::EnType DiscoverArray::eTypeImpl() const
{
    return DISCOVER;
}

Common::shared_ptr<Core::Filter> DiscoverArray::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new DiscoverArrayFilter());
}

// Returns the group that info ended up in or matched. The first group sharing a data drive is
// taken; without one, info is appended and receives the next number.
DiscoverArray::GroupList::iterator DiscoverArray::AddArrayInfoToList(const _ArrayInfo& info, GroupList& groups,
                                                                     const bool& keepSeparate)
{
    for (GroupList::iterator group = groups.begin(); group != groups.end(); ++group) {
        if (!shareADrive(group->dataDrives, info.dataDrives))
            continue;
        // With keepSeparate a match leaves the existing group untouched and info is dropped. It
        // does not force a second group for the same drives.
        if (keepSeparate)
            return group;
        group->logicalDrives |= info.logicalDrives;
        group->dataDrives |= info.dataDrives;
        group->transientDataDrives |= info.transientDataDrives;
        group->spareDrives |= info.spareDrives;
        group->activeSpares |= info.activeSpares;
        group->failedDrives |= info.failedDrives;
        // One roaming logical drive makes the whole group roaming, and a later dedicated one does
        // not undo it.
        if (info.spareType == Schema::Array::SPARE_TYPE_ROAMING)
            group->spareType = Schema::Array::SPARE_TYPE_ROAMING;
        // Works the other way round from the spare type: a single logical drive without
        // accelerated I/O turns it off for the group.
        group->acceleratedIOMode = group->acceleratedIOMode && info.acceleratedIOMode;
        return group;
    }
    groups.push_back(info);
    GroupList::iterator last = groups.end();
    return --last;
}

// Also used by the HBA mode filter below. A null start gives an empty list, so callers need no
// check of their own before looping.
Common::list<Common::shared_ptr<Core::Device> > DiscoverArray::physicalDriveFinder(Common::shared_ptr<Core::Device> start)
{
    Common::list<Common::shared_ptr<Core::Device> > found;
    if (!start)
        return found;
    Core::DeviceFinder finder(start);
    finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
        Interface::VORNMod::Device::ATTR_NAME_TYPE,
        Core::AttributeValue(Interface::StorageMod::PhysicalDrive::ATTR_VALUE_TYPE_PHYSICAL_DRIVE)));
    finder.find(found, Core::DeviceFinder::DIRECTION_DOWN);
    return found;
}

Core::OperationReturn DiscoverArray::visit(Schema::ArrayController& controller)
{
    const Discovery::PassReads passReads(*this);
    // Both casts refer to the same controller object, once as the target of BMIC commands and once
    // for the listing of logical devices.
    return visit(controller, static_cast<ConcreteBMICDevice&>(controller), static_cast<ConcreteSCSIDevice&>(controller));
}

Core::OperationReturn DiscoverArray::visit(Core::Device& controller, ConcreteBMICDevice& bmic, ConcreteSCSIDevice& scsi)
{
    const Discovery::PassReads passReads(*this);
    Core::OperationReturn result;
    SenseControllerCommand<IdentifyControllerTrait> identify;
    // Without the identify data the number of configured drives is unknown, so the visit ends here
    // before any array is handed over.
    if (!DeviceCommandReturn::executeCommand(identify, static_cast<BMICDevice&>(bmic), result))
        return result;
    const _IDENTIFY_CONTROLLER* id = identify.m_buffer.get();
    unsigned int configured = id->bConfiguredLogicalDrives;
    // 0xFF in the one-byte count means that the wider field holds the number. A byte of 32 is used
    // as it is; 0xFF with 300 in the wider field gives 300.
    if (configured == 0xFF)
        configured = id->wExtendedLogicalUnitCount;

    const bool rapidParitySupported = controller.hasAttributeAndIs(
        AC::ATTR_NAME_RAPID_PARITY_INITIALIZATION_SUPPORTED, AC::ATTR_VALUE_RAPID_PARITY_INITIALIZATION_SUPPORTED_TRUE);
    const bool ioBypassSupported =
        controller.hasAttributeAndIs(AC::ATTR_NAME_IO_BYPASS_SUPPORTED, AC::ATTR_VALUE_IO_BYPASS_SUPPORTED_TRUE);

    PhysicalDriveMap allDataDrives(bmic);
    PhysicalDriveMap allSpareDrives(bmic);
    GroupList groups;
    // Keeps iterators into groups while more groups are appended, so GroupList must be a container
    // whose iterators survive push_back.
    std::map<unsigned short, GroupList::iterator> groupOf;

    // Logical drives whose status was not read this look: the array holding
    // one is not listed (its failed and active spare drives are not known),
    // the others are.
    std::set<unsigned short> statusUnread;
    // The first logical drive whose configuration was not read this look:
    // which array it belongs to is not known, nor so the number of any
    // array listed after the arrays of the drives before it; those are not
    // listed, the arrays before it are.
    unsigned short configUnreadFrom = 0xFFFF;
    unsigned short found = 0;
    // Ends once the configured number of drives has been found, but unit numbers may have gaps.
    // With two drives at 0 and 5, the empty units 1 to 4 are not counted and the loop runs on to
    // 5.
    for (unsigned short ld = 0; static_cast<bool>(result) && ld < bmic.maxLogicalUnits() && found < configured; ++ld) {
        SenseLogicalDriveCommand<SenseLogicalDriveConfigurationTrait> config(ld);
        // A result of its own for this read, as for the status below, so that one failure is noted
        // without ending the loop through result.
        Core::OperationReturn configStep(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
        if (!DeviceCommandReturn::executeCommand(config, static_cast<BMICDevice&>(bmic), configStep)) {
            configUnreadFrom = std::min(configUnreadFrom, ld);
            ++found;
            continue;
        }
        SenseLogicalDriveCommand<SenseLogicalDriveStatusTrait> status(ld);
        Core::OperationReturn statusStep(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
        const bool statusRead = DeviceCommandReturn::executeCommand(status, static_cast<BMICDevice&>(bmic), statusStep);
        if (!statusRead)
            statusUnread.insert(ld);
        // Rapid parity initialisation on a controller without it: the
        // drive is left out of this run; nothing is written back.
        const std::string state = statusRead ? Schema::LogicalDrive::volumeStatus(status.m_buffer) : std::string();
        // With an unread status the state is empty and matches neither value. The drive then stays
        // in and is grouped, which keeps the numbering of later arrays right.
        if ((state == Interface::StorageMod::LogicalDrive::ATTR_VALUE_STATUS_RPI_IN_PROGRESS ||
             state == Interface::StorageMod::LogicalDrive::ATTR_VALUE_STATUS_RPI_QUEUED) &&
            !rapidParitySupported)
            continue;
        // A unit without assigned drives is no logical drive and must not count towards
        // configured.
        if (Common::ReplyReader(config.m_buffer).u16(LDC(wAssignedDrives)) == 0)
            continue;
        ++found;

        _ArrayInfo info(bmic);
        assign(info.dataDrives, DataDriveMap(bmic, config.m_buffer));
        assign(info.spareDrives, SpareDriveMap(bmic, config.m_buffer));
        if (statusRead) {
            assign(info.activeSpares, ActiveSpareMap(bmic, status.m_buffer));
            assign(info.failedDrives, FailedDriveMap(bmic, status.m_buffer));
        }
        // These totals span all arrays and are complete only after the loop, which is why the
        // transient maps are trimmed against them at the very end.
        allDataDrives |= info.dataDrives;
        allSpareDrives |= info.spareDrives;
        allSpareDrives |= info.activeSpares;

        if (Common::ReplyReader(config.m_buffer).u8(LDC(bConfigurationFlags)) & 0x02) {
            SenseLogicalDriveCommand<SenseOriginalLogicalDriveConfigurationTrait> original(ld);
            // Unlike the two reads above, this one reports into result, so a failure recorded
            // there stops the loop and the visit returns without listing arrays.
            if (DeviceCommandReturn::executeCommand(original, static_cast<BMICDevice&>(bmic), result)) {
                assign(info.transientDataDrives, DataDriveMap(bmic, original.m_buffer));
                // Leaves the drives that are in the second configuration but not in the current
                // one. With 0x0F there and 0x3C now, 0x03 remains.
                remove(info.transientDataDrives, info.dataDrives);
            }
        }
        const unsigned int flags = Common::ReplyReader(config.m_buffer).u8(LDC(bMoreUnitFlags));
        // The roaming flag counts only if the drive has spares; without them the type stays
        // dedicated whatever the flag says.
        info.spareType = (info.spareDrives.count() > 0 && (flags & 0x01)) ? Schema::Array::SPARE_TYPE_ROAMING
                                                                          : Schema::Array::SPARE_TYPE_DEDICATED;
        info.acceleratedIOMode = ioBypassSupported && (flags & 0x08) != 0;
        if (ld < info.logicalDrives.size())
            info.logicalDrives.set(ld);
        // The returned iterator may point to an older group, so several logical drives can map to
        // the same array.
        groupOf[ld] = AddArrayInfoToList(info, groups, false);
    }
    if (!static_cast<bool>(result))
        return result;

    // The arrays listed before the first logical drive not read keep their
    // numbers; those after it are not listed.
    const std::size_t numbered = groups.size();
    std::size_t known = numbered;
    // Turns the first unread logical drive into a count of leading groups with certain numbers. If
    // drive 3 is unread, drives 0 and 1 are in group 0, 2 in group 1 and 4 in group 2, known
    // becomes 2 and group 2 is withheld.
    if (configUnreadFrom != 0xFFFF) {
        known = 0;
        for (const std::pair<const unsigned short, GroupList::iterator>& member : groupOf)
            if (member.first < configUnreadFrom)
                known = std::max<std::size_t>(known, static_cast<std::size_t>(std::distance(groups.begin(), member.second)) + 1);
    }

    // Arrays of the tree that hold no logical drive any more.
    Common::shared_ptr<Core::Device> self = controller.getDevicePtr();
    // Skipped if a configuration is missing, because the arrays added here are numbered after the
    // others and that count would not be certain.
    if (self && configUnreadFrom == 0xFFFF) {
        Core::DeletedDeviceFinder finder(self);
        finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
            Interface::VORNMod::Device::ATTR_NAME_TYPE,
            Core::AttributeValue(Interface::StorageMod::Array::ATTR_VALUE_TYPE_ARRAY)));
        Common::list<Common::shared_ptr<Core::Device> > arrays;
        finder.find(arrays, Core::DeviceFinder::DIRECTION_DOWN);
        for (Common::list<Common::shared_ptr<Core::Device> >::iterator it = arrays.begin(); it != arrays.end(); ++it) {
            const Schema::Array* array = dynamic_cast<const Schema::Array*>(it->get());
            // Arrays that still have logical drives in the tree are passed over, as the groups
            // above were built from fresh reads.
            if (!array || array->logicalDriveMap().count() != 0 || array->isDeleted())
                continue;
            _ArrayInfo info(bmic);
            assign(info.dataDrives, array->dataDriveList());
            assign(info.spareDrives, array->spareDriveList());
            info.spareType = info.spareDrives.count() > 0 ? array->spareType() : Schema::Array::SPARE_TYPE_DEDICATED;
            info.acceleratedIOMode = array->isAcceleratedIOMode();
            // If the array's data drives now belong to a group read above, that group wins and the
            // old array is dropped. Otherwise it is appended behind the numbered ones.
            AddArrayInfoToList(info, groups, true);
        }
    }

    // Without the controller's list the drives' handles are not known: the
    // arrays listed before stay.
    LogicalDeviceIterator logical(scsi);
    // This return must come before the first receive call, so that no array is handed over with
    // its handles missing.
    if (!logical.listed)
        return Discovery::unlisted();
    for (std::map<unsigned short, GroupList::iterator>::iterator it = groupOf.begin(); it != groupOf.end(); ++it) {
        Common::map<unsigned short, std::string>::iterator device = logical.findInternal(it->first);
        Schema::Array::LogicalDriveDetails details;
        // A logical drive that the listing does not contain keeps its number and gets an empty
        // handle.
        details.deviceHandle = device == logical.devicesByNumber.end() ? std::string() : device->second;
        details.driveNumber = it->first;
        it->second->logicalDriveDetails.push_back(details);
    }

    std::set<const void*> unread;
    // One unread status marks the whole group, identified by its address. The count test is needed
    // because operator[] would insert an unset iterator for a drive that was left out of the
    // groups.
    for (unsigned short ld : statusUnread)
        if (groupOf.count(ld) != 0)
            unread.insert(&*groupOf[ld]);
    // Reports the listing as incomplete, yet the loop below still hands over the arrays that are
    // fully known.
    if (!statusUnread.empty() || configUnreadFrom != 0xFFFF)
        result = Discovery::unlisted();
    unsigned short number = 0;
    // The number advances for skipped groups too. If group 1 of three is withheld, the others are
    // still listed as 0 and 2.
    for (GroupList::iterator group = groups.begin(); group != groups.end(); ++group, ++number) {
        if (unread.count(&*group) != 0 || (number >= known && number < numbered) ||
            (configUnreadFrom != 0xFFFF && number >= numbered))
            continue;
        // A drive that is now a data drive or spare of any array is no longer transient, so both
        // totals are taken out, not just this group's own maps.
        remove(group->transientDataDrives, allDataDrives);
        remove(group->transientDataDrives, allSpareDrives);
        Common::shared_ptr<Core::Device> array(new Schema::Array(
            number, group->logicalDrives, group->dataDrives, group->transientDataDrives, group->spareDrives,
            group->activeSpares, group->failedDrives, group->logicalDriveDetails, group->spareType,
            group->acceleratedIOMode));
        controller.receive(array);
    }
    return result;
}

DiscoverArrayFilter::~DiscoverArrayFilter() {}

// Runs three checks in turn and returns the first refusal, so its reason is the one reported. The
// HBA mode check comes last and is the one that may search the drives.
Core::FilterReturn DiscoverArrayFilter::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    Core::FilterReturn verdict = FilterControllerStatusNoEncryptionLockoutCheck().applyImpl(device);
    if (!verdict.allowed)
        return verdict;
    verdict = FilterOFAStatus(0).applyImpl(device);
    if (!verdict.allowed)
        return verdict;
    return FilterControllerStatusHBAMode().applyImpl(device);
}

FilterControllerStatusHBAMode::~FilterControllerStatusHBAMode() {}

Core::FilterReturn FilterControllerStatusHBAMode::applyImpl(Common::shared_ptr<Core::Device> device) const
{
    namespace PD = Interface::StorageMod::PhysicalDrive;
    Core::FilterReturn verdict;
    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(device);
    // Without a controller there is nothing to judge, and the default verdict is returned.
    if (!controller)
        return verdict;
    if (controller->hasAttributeAndIs(AC::ATTR_NAME_CONTROLLER_MODE, AC::ATTR_VALUE_CONTROLLER_MODE_HBA) ||
        controller->hasAttributeAndIsTrue(AC::ATTR_NAME_HBA_MODE_ENABLED)) {
        verdict = AC::ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_IN_HBA_MODE;
        verdict.Comment("Controller is in HBA mode, or scheduled to be in HBA mode after the next reboot");
        return verdict;
    }
    // Ports are compared only on controllers that support mixed mode; for others the drive search
    // is not run.
    if (controller->hasAttributeAndIsTrue(AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED)) {
        Common::list<Common::shared_ptr<Core::Device> > drives = DiscoverArray::physicalDriveFinder(controller);
        for (Common::list<Common::shared_ptr<Core::Device> >::iterator it = drives.begin(); it != drives.end(); ++it) {
            // Failed drives are passed over before the port test, so a mismatch on one of them
            // does not block the operation.
            if ((*it)->hasAttributeAndIs(PD::ATTR_NAME_STATUS, PD::ATTR_VALUE_STATUS_FAILED))
                continue;
            if ((*it)->hasAttributeAndIsFalse(PD::ATTR_NAME_DRIVE_PORTS_MATCH)) {
                verdict = AC::ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_HAS_MISMATCHED_PORTS;
                verdict.Comment("The controller has connected physical drives with mismatched port modes.");
                // One mismatched drive settles the verdict, so the rest need not be looked at.
                break;
            }
        }
    }
    return verdict;
}

} // namespace Operations
