/*
 * Works out the role of each physical drive number and publishes the drives below either a
 * controller or a drive cage. Drive maps, sets of bits indexed by physical drive number, carry the
 * data: boxScan collects what the boxes install, DiscoverDataAndSpareDrives collects what the
 * logical drives use, and discover subtracts these from the drives present to find the unassigned
 * ones. One loop over the numbers then filters by parent, identifies, classifies and publishes.
 * discoverDrivesInNonDriveMap afterwards handles drives that are listed as tape devices. Many
 * failures are gathered through noteFailure while the work goes on, so a failed result can come
 * with published drives.
 */
#include "discoverphysicaldrive.h"

#include "array.h"
#include "arraycontroller.h"
#include "arraynames.h"
#include "attributevalue.h"
#include "controllercommand.h"
#include "controllerinfonames.h"
#include "controllertraits.h"
#include "devicecommandreturn.h"
#include "devicefinder.h"
#include "devicehandle.h"
#include "deviceiterators.h"
#include "drivecage.h"
#include "drivecagenames.h"
#include "arraycontrollernames.h"
#include "discoveryhelpers.h"
#include "pair.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "replyreader.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace PD = Interface::StorageMod::PhysicalDrive;
namespace AC = Interface::StorageMod::ArrayController;

// Reply offsets.
const unsigned int ID_CONFIGURED_LOGICAL_DRIVES = 0;
const unsigned int ID_EXTENDED_LOGICAL_UNIT_COUNT = 154;
const unsigned int ID_ENCLOSURE_COUNT = 160;
const unsigned int BUS_INQUIRY_VALID = 36;
const unsigned int BUS_BAY_COUNT = 266;
const unsigned int BUS_EXPANDER_COUNT = 267;
const unsigned int LD_ASSIGNED_DRIVES = 10;
const unsigned int LD_CONFIGURATION_FLAGS = 57;
const unsigned int PTSI_DEVICE_TYPE = 280;
const unsigned int PD_LOGICAL_BLOCK_SIZE = 2;
const unsigned int PD_MULTI_LUN_COUNT = 1763;
const unsigned int MAX_BOXES = 16;

using Discovery::publishValue;
using Discovery::isType;
using Discovery::noteFailure;

// Whether drive n belongs under the parent: a controller keeps what lies
// outside every box, a drive cage what its box installs.
bool placedUnder(Core::Device& parent, const DriveMap& installed, unsigned long n)
{
    // A number past the end of the map counts as outside every box. The size test has to come
    // first because it guards isSet.
    if (isType(parent, Interface::StorageMod::ArrayController::ATTR_VALUE_TYPE_ARRAY_CONTROLLER))
        return n >= installed.size() || !installed.isSet(n);
    // Exact opposite of the controller's test: for one and the same map, a number passes one of
    // the two and never both. With bit 5 set, drive 5 is refused by the controller and accepted by
    // the cage.
    if (isType(parent, Interface::StorageMod::DriveCage::ATTR_VALUE_TYPE_DRIVE_CAGE))
        return n < installed.size() && installed.isSet(n);
    return false;
}

// Maps can differ in length, so a number beyond the end reads as not set and never reaches isSet.
bool inMap(const DriveMap& map, unsigned long n)
{
    return n < map.size() && map.isSet(n);
}

// Whether the parent holds a drive of physical number n from an earlier
// look (any LUN of it).
bool holdsDrive(Core::Device& parent, unsigned long n)
{
    for (Core::Device::ChildIterator it = parent.beginChild(); it != parent.endChild(); ++it) {
        const Schema::PhysicalDrive* drive = dynamic_cast<const Schema::PhysicalDrive*>(it->get());
        if (drive == nullptr)
            continue;
        const unsigned int number = drive->physicalDriveNumber();
        // The LUNs of a multi-actuator drive carry logical numbers. They are turned back into the
        // physical number before comparing, so finding one LUN is enough to count the drive as
        // held.
        const unsigned long physical =
            Schema::PhysicalDrive::isPDMultiActuator(number) ? Schema::PhysicalDrive::PDLogToPhys(number) : number;
        if (physical == n)
            return true;
    }
    return false;
}

}  // namespace

DiscoverPhysicalDrive::DiscoverPhysicalDrive() : Core::DeviceOperation(MODIFIER_DEFAULT) {}

DiscoverPhysicalDrive::~DiscoverPhysicalDrive() {}

std::string DiscoverPhysicalDrive::nameImpl() const
{
    return AC::OPERATION_DISCOVER_PHYSICAL_DRIVES;
}

Core::DeviceOperation::EnType DiscoverPhysicalDrive::eTypeImpl() const
{
    return DISCOVER;
}

Common::shared_ptr<Core::Filter> DiscoverPhysicalDrive::pFilterImpl() const
{
    return Discovery::ofaStatusFilter();
}

Core::OperationReturn DiscoverPhysicalDrive::visit(Schema::ArrayController& controller)
{
    const Discovery::PassReads passReads(*this);
    return discover(controller, controller);
}

Core::OperationReturn DiscoverPhysicalDrive::visit(Schema::DriveCage& cage)
{
    const Discovery::PassReads passReads(*this);
    return discover(cage, cage);
}

// Clears in target the bits that are set in removed, a byte at a time: 0x0F with 0x05 removed
// leaves 0x0A. Only the length both maps share is touched, so a longer target keeps its remaining
// bits. Working on raw bytes requires both maps to use the same bit order.
void DiscoverPhysicalDrive::remove(DriveMap& target, const DriveMap& removed)
{
    const unsigned long long common = target.length < removed.length ? target.length : removed.length;
    for (unsigned long long i = 0; i < common; ++i)
        target.data.bytes()[i] = static_cast<unsigned char>(target.data.bytes()[i] & ~removed.data.bytes()[i]);
}

// Returns the union of the drive maps of the boxes that answered. busMaps chooses which map is
// built from each reply. A box that fails is noted in result and leaves the returned map
// incomplete, so the caller has to check result before relying on it.
PhysicalDriveMap DiscoverPhysicalDrive::boxScan(BMICDevice& bmic, const IdentifyControllerBuffer& identify,
                                                bool busMaps, Core::OperationReturn& result)
{
    PhysicalDriveMap found(bmic);
    const unsigned int enclosures = Common::ReplyReader(identify).u8(ID_ENCLOSURE_COUNT);
    // With no enclosures reported, no command is sent and result stays untouched.
    if (enclosures == 0)
        return found;
    unsigned int counted = 0;
    // Box numbers can have gaps, so the scan stops by the number of boxes found, not by box
    // number. With two enclosures in boxes 0 and 3, boxes 1 and 2 are passed over and the scan
    // ends after box 3. A box that fails is not counted, so the scan may then run through box 15.
    for (unsigned int box = 0; box < MAX_BOXES && counted < enclosures; ++box) {
        SenseControllerCommand<SenseBusParametersTrait> sense;
        sense.m_parameter = box;  // CDB byte 5
        // A box that did not answer is not known to be empty: the maps are
        // not whole.
        if (!sense(bmic)) {
            noteFailure(result, Discovery::unlisted());
            continue;
        }
        const Common::ReplyReader reply(sense.m_buffer);
        // All three fields at zero mean there is no box at this number; it is passed over without
        // being counted or treated as a failure.
        if (reply.u8(BUS_INQUIRY_VALID) == 0 && reply.u8(BUS_BAY_COUNT) == 0 && reply.u8(BUS_EXPANDER_COUNT) == 0)
            continue;
        ++counted;
        if (busMaps)
            found |= BusDriveMap(bmic, sense.m_buffer);
        else
            found |= InstalledDriveMap(bmic, sense.m_buffer);
    }
    return found;
}

// Adds to the maps it is given and never clears them, so the caller must pass them in empty.
// rolesUnknown is likewise only ever raised: it must start as false, and it means that some
// logical drive's use of drives could not be read.
void DiscoverPhysicalDrive::DiscoverDataAndSpareDrives(BMICDevice& bmic, const IdentifyControllerBuffer& identify,
                                                       PhysicalDriveMap& data, PhysicalDriveMap& transientData,
                                                       PhysicalDriveMap& spare, PhysicalDriveMap& activeSpare,
                                                       PhysicalDriveMap& activeUnknown, bool& rolesUnknown,
                                                       Core::OperationReturn& result)
{
    const Common::ReplyReader id(identify);
    unsigned int count = id.u8(ID_CONFIGURED_LOGICAL_DRIVES);
    // 255 in the one-byte count is a marker that the real count is in the 16-bit field. A count of
    // 40 is used directly, while 255 is replaced by the wider value.
    if (count == 255)
        count = id.u16(ID_EXTENDED_LOGICAL_UNIT_COUNT);
    unsigned int found = 0;
    // Unit numbers can have gaps, so the loop runs until enough configured units are found or the
    // numbers run out. Units that fail to answer or have no drives do not count towards found.
    for (unsigned int i = 0; i < bmic.maxLogicalUnits() && found < count; ++i) {
        const unsigned short drive = static_cast<unsigned short>(i);
        SenseLogicalDriveCommand<SenseLogicalDriveConfigurationTrait> config(drive);
        SenseLogicalDriveCommand<SenseLogicalDriveStatusTrait> status(drive);
        // One logical drive that does not answer hides no other: the
        // listing is not whole, and what its answer would tell is unknown.
        Core::OperationReturn step(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
        if (!DeviceCommandReturn::executeCommand(config, bmic, step)) {
            noteFailure(result, step);
            rolesUnknown = true;
            continue;
        }
        // The outcome is held back here. A failed status read matters only if this unit has
        // spares, which is known once the configuration has been examined below.
        const bool statusRead = DeviceCommandReturn::executeCommand(status, bmic, step);
        const Common::ReplyReader cfg(config.m_buffer);
        // No assigned drives means this number is not counted as a configured unit, and it
        // contributes to none of the maps.
        if (cfg.u16(LD_ASSIGNED_DRIVES) == 0)
            continue;
        data |= DriveAssignmentMap(bmic, config.m_buffer);
        spare |= SpareAssignmentMap(bmic, config.m_buffer);
        if (statusRead) {
            activeSpare |= ActiveSpareMap(bmic, status.m_buffer);
        } else {
            // The drives' roles are in the configuration; which of its
            // spares is active is in the status alone.
            const SpareAssignmentMap spares(bmic, config.m_buffer);
            if (spares.count() != 0) {
                noteFailure(result, step);
                // Records the spares whose active state could not be read, so that discover leaves
                // the attribute off instead of reporting them as inactive.
                activeUnknown |= spares;
            }
        }
        // With this bit set, a second configuration is read and its drives are collected as
        // transient data. They may overlap the current data drives; discover removes the overlap
        // later.
        if (cfg.u8(LD_CONFIGURATION_FLAGS) & 0x02) {
            SenseLogicalDriveCommand<SenseOriginalLogicalDriveConfigurationTrait> original(drive);
            Core::OperationReturn originalStep(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
            if (DeviceCommandReturn::executeCommand(original, bmic, originalStep)) {
                if (Common::ReplyReader(original.m_buffer).u16(LD_ASSIGNED_DRIVES) != 0)
                    transientData |= DriveAssignmentMap(bmic, original.m_buffer);
            } else {
                noteFailure(result, originalStep);
                // Drives named only in the unread configuration would otherwise look unassigned to
                // discover.
                rolesUnknown = true;
            }
        }
        // Reached once the configuration was read and names drives, even if the status or the
        // original configuration failed, because the unit itself has been found.
        ++found;
    }
}

// Builds the maps first and publishes afterwards, since a drive's role depends on all of them. It
// stops early when the controller cannot be identified, no controller object is found, the box
// scan is incomplete or the device list is unavailable. Later failures are noted in result and the
// remaining drives are still handled.
Core::OperationReturn DiscoverPhysicalDrive::discover(Core::Device& parent, BMICDevice& bmic)
{
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);

    SenseControllerCommand<IdentifyControllerTrait> identifyCommand;
    if (!DeviceCommandReturn::executeCommand(identifyCommand, bmic, result))
        return result;
    const IdentifyControllerBuffer identify = identifyCommand.m_buffer;

    Common::shared_ptr<Core::Device> controllerPtr = arrayControllerFinder(parent.getDevicePtr());
    Schema::ArrayController* controller = dynamic_cast<Schema::ArrayController*>(controllerPtr.get());
    // Nothing is published in this case, and the successful identify result is returned.
    if (!controller)
        return result;

    PhysicalDriveMap installed(bmic);
    // A cage already knows its own drives, so no box scan is needed. A controller needs the union
    // over all boxes, because placedUnder keeps for it only what lies outside that union.
    if (isType(parent, Interface::StorageMod::DriveCage::ATTR_VALUE_TYPE_DRIVE_CAGE)) {
        Schema::DriveCage* cage = dynamic_cast<Schema::DriveCage*>(&parent);
        if (cage)
            installed = cage->installedDriveList();
    } else {
        // Without every box's map a drive in a box would be listed below
        // the controller.
        installed = boxScan(bmic, identify, false, result);
        if (!static_cast<bool>(result))
            return result;
    }

    // The first four maps are filled from the logical drives' replies, the last two from Array
    // objects that have no logical drive.
    PhysicalDriveMap data(bmic), transientData(bmic), spare(bmic), activeSpare(bmic), emptyArrayData(bmic),
        emptyArraySpare(bmic);

    Core::DeviceFinder finder(controllerPtr);
    finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
        Interface::VORNMod::Device::ATTR_NAME_TYPE,
        Core::AttributeValue(std::string(Interface::StorageMod::Array::ATTR_VALUE_TYPE_ARRAY))));
    Common::list<Common::shared_ptr<Core::Device> > arrays;
    finder.find(arrays, Core::DeviceFinder::DIRECTION_DOWN);
    for (Common::list<Common::shared_ptr<Core::Device> >::iterator it = arrays.begin(); it != arrays.end(); ++it) {
        Schema::Array* array = dynamic_cast<Schema::Array*>(it->get());
        // Arrays with logical drives are skipped because their drives arrive through the logical
        // drive configurations. Only an empty array has to contribute its own lists.
        if (!array || array->isDeleted() || array->logicalDriveMap().count() != 0)
            continue;
        emptyArrayData |= array->dataDriveList();
        emptyArraySpare |= array->spareDriveList();
    }

    PhysicalDriveMap activeUnknown(bmic);
    bool rolesUnknown = false;
    DiscoverDataAndSpareDrives(bmic, identify, data, transientData, spare, activeSpare, activeUnknown, rolesUnknown,
                               result);

    // Starts from every drive present and takes away each known use. With drives 0 to 5 present, 5
    // not a disk, 0 to 2 data and 3 a spare, only 4 remains. Transient drives are not taken away,
    // so a number can be in both maps; the classification below tests transient first.
    PhysicalDriveMap unassigned(bmic);
    unassigned |= DrivePresentMap(bmic, identify);
    remove(unassigned, NonDiskMap(bmic, identify));
    remove(unassigned, data);
    remove(unassigned, emptyArrayData);
    remove(unassigned, spare);
    remove(unassigned, emptyArraySpare);
    // A drive from an original configuration stays transient only if it has no current role. If
    // the original used 1, 2 and 3 and the current data drives are 2, 3 and 4, only 1 is left.
    remove(transientData, data);
    remove(transientData, emptyArrayData);
    remove(transientData, spare);
    remove(transientData, emptyArraySpare);
    remove(transientData, activeSpare);
    // Drives that a box installs but the controller does not report as present. Since they all lie
    // in installed, placedUnder refuses them for a controller, so this map only has an effect when
    // the parent is a cage.
    PhysicalDriveMap outside(installed);
    remove(outside, DrivePresentMap(bmic, identify));

    // The controller mode attribute decides whenever it exists, even if it disagrees with the
    // HBA-enabled attribute, which is only a fallback. The pending test below uses the same
    // fallback, so with neither mode attribute present both flags are equal.
    const bool hbaMode = controller->hasAttribute(AC::ATTR_NAME_CONTROLLER_MODE)
                             ? controller->hasAttributeAndIs(AC::ATTR_NAME_CONTROLLER_MODE, AC::ATTR_VALUE_CONTROLLER_MODE_HBA)
                             : controller->hasAttributeAndIs(AC::ATTR_NAME_HBA_MODE_ENABLED, AC::ATTR_VALUE_HBA_MODE_ENABLED_TRUE);
    const bool hbaPending =
        controller->hasAttribute(AC::ATTR_NAME_PENDING_CONTROLLER_MODE)
            ? controller->hasAttributeAndIs(AC::ATTR_NAME_PENDING_CONTROLLER_MODE, AC::ATTR_VALUE_PENDING_CONTROLLER_MODE_HBA)
            : controller->hasAttributeAndIs(AC::ATTR_NAME_HBA_MODE_ENABLED, AC::ATTR_VALUE_HBA_MODE_ENABLED_TRUE);

    {
        PhysicalDeviceIterator devices(*controller);
        // Returns before a drive is published, and this failure replaces whatever was gathered in
        // result so far.
        if (!devices.listed)
            return Discovery::unlisted();
        // A 32-bit counter: a map of 65536 drives ends the loop too.
        const unsigned long long bits = data.size();
        for (unsigned long n = 0; n < bits; ++n) {
            // The size of data sets the loop's range for all the maps; inMap reads a number beyond
            // a shorter map as false.
            const bool isData = inMap(data, n), isEmptyData = inMap(emptyArrayData, n),
                       isTransient = inMap(transientData, n), isSpare = inMap(spare, n),
                       isEmptySpare = inMap(emptyArraySpare, n), isUnassigned = inMap(unassigned, n),
                       isOutside = inMap(outside, n);
            // Numbers without any role are dropped here, before a command is spent on them.
            if (!(isData || isEmptyData || isTransient || isSpare || isEmptySpare || isUnassigned || isOutside))
                continue;
            if (!placedUnder(parent, installed, n))
                continue;
            // A drive in no logical drive's map while one of them was not
            // read may be that one's: its role is not known this look (a
            // drive listed before stays as it was).
            if (rolesUnknown && !(isData || isEmptyData || isTransient || isSpare || isEmptySpare))
                continue;
            const unsigned short index = static_cast<unsigned short>(n);
            Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> status = Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>::placeholder();
            const Core::OperationReturn identified =
                Schema::PhysicalDrive::identifyPhysicalDrive(controllerPtr, bmic, index, status, 0);
            if (!static_cast<bool>(identified)) {
                // The drive's numbers (one or one per LUN) are not known this
                // look: the listing is not whole, and a drive listed before
                // stays as it was.
                noteFailure(result, identified);
                // Skipping keeps the drive already held. One that is not held yet goes on and is
                // published in spite of the failed identify.
                if (holdsDrive(parent, n))
                    continue;
            }
            const unsigned int lunCount = Common::ReplyReader(status).u8(PD_MULTI_LUN_COUNT);
            // A drive with several LUNs is listed under the logical number of its LUN 0, any other
            // under its plain physical number. holdsDrive relies on this being reversible when it
            // maps numbers back.
            const unsigned int number =
                lunCount > 1 ? Schema::PhysicalDrive::PDPhysToLog(static_cast<unsigned int>(n), 0)
                             : static_cast<unsigned int>(n);
            std::string handle = devices.find(index);
            // The list already read is tried first; the drive is asked for individually only when
            // it is not in there.
            if (handle.empty())
                handle = devices.GetDeviceInfo(*controller, index, 0);

            Schema::PhysicalDrive::EnDriveType type = Schema::PhysicalDrive::DRIVE_TYPE_UNASSIGNED;
            const char* transient = nullptr;
            const char* activeSpareValue = nullptr;
            // The order of these tests settles overlaps. A drive that is both data and spare
            // counts as data and gets no active-spare attribute, and one that is data in a logical
            // drive and in an empty array is typed as array data.
            if (isData) {
                type = isEmptyData ? Schema::PhysicalDrive::DRIVE_TYPE_ARRAY_DATA : Schema::PhysicalDrive::DRIVE_TYPE_DATA;
            } else if (isEmptyData) {
                type = Schema::PhysicalDrive::DRIVE_TYPE_ARRAY_DATA;
            } else if (isTransient) {
                type = Schema::PhysicalDrive::DRIVE_TYPE_DATA;
                transient = PD::ATTR_VALUE_TRANSIENT_DATA_DRIVE_TRUE;
            } else if (isSpare || isEmptySpare) {
                // Plain spare only when no empty array lists the drive; a number in both spare
                // maps becomes an array spare.
                type = isSpare && !isEmptySpare ? Schema::PhysicalDrive::DRIVE_TYPE_SPARE
                                                : Schema::PhysicalDrive::DRIVE_TYPE_ARRAY_SPARE;
                // Not known when the logical drive's status was not read.
                if (!inMap(activeUnknown, n))
                    activeSpareValue = inMap(activeSpare, n) ? PD::ATTR_VALUE_IS_ACTIVE_SPARE_TRUE
                                                             : PD::ATTR_VALUE_IS_ACTIVE_SPARE_FALSE;
            } else {
                // Unassigned and outside drives end up here. A mode already in effect wins over a
                // pending one.
                type = hbaMode ? Schema::PhysicalDrive::DRIVE_TYPE_HBA_MODE
                               : hbaPending ? Schema::PhysicalDrive::DRIVE_TYPE_HBA_MODE_PENDING
                                            : Schema::PhysicalDrive::DRIVE_TYPE_UNASSIGNED;
            }
            Common::shared_ptr<Core::Device> drive(new Schema::PhysicalDrive(handle, number, type, 0));
            if (transient)
                publishValue(*drive, PD::ATTR_NAME_TRANSIENT_DATA_DRIVE, transient);
            if (activeSpareValue)
                publishValue(*drive, PD::ATTR_NAME_IS_ACTIVE_SPARE, activeSpareValue);
            publish(parent, drive);

            // LUN 0 was published above, so this starts at 1: a count of 2 adds one more device.
            // The extra LUNs share the handle but have their own logical number, and they get the
            // unsupported-for-RAID type whatever the role of LUN 0.
            for (unsigned int lun = 1; lunCount > 1 && lun < lunCount; ++lun) {
                Common::shared_ptr<Core::Device> extra(new Schema::PhysicalDrive(
                    handle, Schema::PhysicalDrive::PDPhysToLog(static_cast<unsigned int>(n), static_cast<unsigned char>(lun)),
                    Schema::PhysicalDrive::DRIVE_TYPE_UNSUPPORTED_FOR_RAID, static_cast<unsigned char>(lun)));
                // Set before the drive is handed over: a kept tree takes the
                // attributes of the new object once, when it is published.
                Core::AttributePublisher::Publish(
                    *extra,
                    Common::pair<std::string, Core::AttributeValue>(
                        PD::ATTR_NAME_LUN_NUMBER, Core::AttributeValue(static_cast<unsigned char>(lun))),
                    false);
                publish(parent, extra);
                Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> lunStatus =
                    Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>::placeholder();
                Schema::PhysicalDrive::identifyPhysicalDrive(controllerPtr, bmic, index, lunStatus,
                                                             static_cast<unsigned char>(lun));
            }
        }
    }
    // Runs after the main loop, so a failure here is added to result without affecting the drives
    // already published.
    noteFailure(result, discoverDrivesInNonDriveMap(controllerPtr, identify, parent, bmic, installed));
    return result;
}

// Goes through the devices listed as tape drives and publishes those that prove to be drives by
// inquiry type and block size. It keeps a result of its own, which discover merges.
Core::OperationReturn DiscoverPhysicalDrive::discoverDrivesInNonDriveMap(Common::shared_ptr<Core::Device> controllerPtr,
                                                                         const IdentifyControllerBuffer&,
                                                                         Core::Device& parent, BMICDevice& bmic,
                                                                         const PhysicalDriveMap& installed)
{
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    Schema::ArrayController* controller = dynamic_cast<Schema::ArrayController*>(controllerPtr.get());
    if (!controller)
        return result;
    PhysicalDeviceIterator devices(*controller, Interface::SysMod::Discovery::PHYSICAL_DEVICE_TAPE_DRIVE);
    if (!devices.listed)
        return Discovery::unlisted();
    Common::list<std::string> tapes;
    for (PhysicalDeviceIterator::iterator at = devices.begin(Interface::SysMod::Discovery::PHYSICAL_DEVICE_TAPE_DRIVE);
         at != devices.end(Interface::SysMod::Discovery::PHYSICAL_DEVICE_TAPE_DRIVE); ++at)
        tapes.push_back(*at);
    for (Common::list<std::string>::iterator it = tapes.begin(); it != tapes.end(); ++it) {
        Core::SysMod::DevicePropertyTable fields;
        Core::SysMod::toPropertyTable(*it, fields);
        // The handle text carries the device index as one of its properties; that index addresses
        // both commands below and becomes the drive's number.
        const unsigned short index = PhysicalDeviceIterator::ParseDeviceIndex(fields[Core::SysMod::SPID_DEVICE_INDEX]);
        // Same placement rule as in the main loop, tested before any command is sent to the
        // device.
        if (!placedUnder(parent, installed, index))
            continue;
        SensePhysicalDriveCommand<PassThroughSpecialInquiryTrait, false> inquiry(index);
        Core::OperationReturn asked(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
        if (!DeviceCommandReturn::executeCommand(inquiry, bmic, asked)) {
            noteFailure(result, asked);
            continue;
        }
        // The top bit is masked off before comparing, so 0x80 is treated as 0x00 and accepted,
        // while 0x01 is rejected.
        const unsigned int deviceType = Common::ReplyReader(inquiry.m_buffer).u8(PTSI_DEVICE_TYPE) & 0x7F;
        if (deviceType != 0x00 && deviceType != 0x14)
            continue;
        Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> status = Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>::placeholder();
        const Core::OperationReturn identified =
            Schema::PhysicalDrive::identifyPhysicalDrive(controllerPtr, bmic, index, status, 0);
        // Unanswered, the drive is not known to be gone: the listing is not
        // whole, and a drive listed before stays as it was.
        noteFailure(result, identified);
        // This test, not the outcome of the identify above, decides whether the drive is
        // published: a block size of zero drops it.
        if (Common::ReplyReader(status).u16(PD_LOGICAL_BLOCK_SIZE) == 0)
            continue;
        // Published as a single device for LUN 0 under its plain index. The role maps are not
        // consulted, so the type is fixed.
        Common::shared_ptr<Core::Device> drive(
            new Schema::PhysicalDrive(*it, index, Schema::PhysicalDrive::DRIVE_TYPE_UNSUPPORTED_FOR_RAID, 0));
        publish(parent, drive);
    }
    return result;
}

}  // namespace Operations
