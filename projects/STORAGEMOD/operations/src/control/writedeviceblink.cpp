/*
 * Makes drive LEDs blink or stop by reading a controller's maintenance page, changing it and
 * writing it back. A filter first decides whether the operation is offered for a device. The visit
 * overload for the target's type then gathers drive numbers into a map and passes it to
 * blinkDevices, which does all the talking to the controller. That method senses the page, edits
 * one byte per unit and, in some cases, the two timer fields, sends the page back and senses it
 * again to compare. Where a controller supports mixed mode but not HBA-mode LEDs, the controller,
 * cage, enclosure and single-drive paths drop drives on HBA ports; the array and logical drive
 * paths apply no such step.
 */
#include "writedeviceblink.h"

#include <cstring>
#include <vector>

#include "operationreturnnames.h"
#include "array.h"
#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "arraynames.h"
#include "capabilityclass.h"
#include "capabilityinstance.h"
#include "controllercommand.h"
#include "controllerfeaturenames.h"
#include "controllerinfonames.h"
#include "controllersettingsnames.h"
#include "controllertraits.h"
#include "copyptr.h"
#include "decimalfield.h"
#include "device.h"
#include "deviceassociation.h"
#include "devicecommandreturn.h"
#include "devicefinder.h"
#include "drivecage.h"
#include "drivecagenames.h"
#include "filter.h"
#include "filterofastatus.h"
#include "filterreturn.h"
#include "logicaldrive.h"
#include "logicaldrivenames.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "portnames.h"
#include "replyreader.h"
#include "requestwriter.h"
#include "storageenclosure.h"
#include "storageenclosurenames.h"
#include "storagefinders.h"

namespace Operations {

namespace {

namespace AC = Interface::StorageMod::ArrayController;
namespace PD = Interface::StorageMod::PhysicalDrive;
namespace Status = Interface::VORNMod::OperationReturn;
namespace Cap = Interface::VORNMod::Capability;
namespace PortNames = Interface::StorageMod::Port;
namespace Reason = Interface::StorageMod::UnavailableOperationReason;

// Counted in the page's duration units, ten to a second, so it equals 86400 * 10. It has to stay
// ten times LONGEST_INTERVAL: a blink of the longest interval is written as 864001, just above
// this limit, and blinkDevices tells it apart from shorter ones that way.
const unsigned long long LONGEST_DURATION = 864000;

std::string typeOf(const Core::Device& device)
{
    return device.getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE);
}

// Compares the attribute with whatever value is passed, so it also serves for adapter types, modes
// and firmware families, not just true/false attributes.
bool isTrue(const Core::Device& device, const char* name, const char* value)
{
    return device.hasAttributeAndIs(name, value);
}

// Whether the drive sits on a port in HBA mode.
bool onHbaPort(Core::Device& drive)
{
    // Both a missing association and a null one count as "not on an HBA port"; a caller that must
    // tell an unknown port from a RAID port has to check the association itself, as the filter
    // does.
    if (!drive.hasAssociation(PD::ASSOCIATION_PORT_DEVICE))
        return false;
    Common::shared_ptr<Core::DeviceAssociation> ports = drive.getAssociation(PD::ASSOCIATION_PORT_DEVICE);
    if (!ports)
        return false;
    // One HBA-mode port is enough when the drive has several, and null entries are skipped.
    for (auto it = ports->beginDevice(); it != ports->endDevice(); ++it)
        if (*it && (*it)->hasAttributeAndIs(PortNames::ATTR_NAME_PORT_MODE, PortNames::ATTR_VALUE_PORT_MODE_HBA))
            return true;
    return false;
}

// The HBA-port rule: on a mixed-mode controller without HBA-mode LED
// support, drives on HBA-mode ports are left out.
bool leavesOutHbaDrives(const Common::shared_ptr<Core::Device>& controller)
{
    // A null controller gives false, so nothing is left out when the controller is unknown.
    return controller && isTrue(*controller, AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED, AC::ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE) &&
           !isTrue(*controller, AC::ATTR_NAME_HBA_MODE_LED_SUPPORT, AC::ATTR_VALUE_HBA_MODE_LED_SUPPORT_TRUE);
}

// The longest interval the argument tree offers, in seconds.
const std::uint64_t LONGEST_INTERVAL = 86400;

// The interval argument: absent is 0; otherwise a whole decimal number
// within what the argument tree offers.
bool readInterval(const Core::DeviceOperation& op, std::uint64_t& interval)
{
    // Set before the argument is looked at, so that an absent argument succeeds with 0, which
    // blinkDevices treats as a request to stop.
    interval = 0;
    if (!op.hasArgument(AC::ATTR_NAME_BLINK_INTERVAL))
        return true;
    return Conversion::parseDecimal(op.getArgValue(AC::ATTR_NAME_BLINK_INTERVAL), LONGEST_INTERVAL, interval);
}

// Assigns the reason first and attaches the comment second, so the assignment cannot overwrite the
// comment.
void reason(Core::FilterReturn& verdict, const char* text, const char* comment)
{
    verdict = text;
    verdict.Comment(comment);
}

// The checks run from the controller as a whole down to the device's own port, and the first that
// settles the matter returns. Their order decides which reason a user sees when several apply.
class WriteDeviceBlinkFilter : public Core::Filter {
public:
    Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const override
    {
        Core::FilterReturn verdict;
        Common::shared_ptr<Core::Device> controller = arrayControllerFinder(device);
        if (!controller) {
            reason(verdict, Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE,
                   "Parent controller not found - probably an HBA.");
            return verdict;
        }
        // This verdict is the starting point for everything below: the later returns that set no
        // reason hand it back as it is, still allowed.
        verdict = FilterOFAStatus(0).apply(controller);
        if (!verdict.allowed)
            return verdict;
        // Support for LEDs in HBA mode makes the remaining mode and port checks irrelevant, so
        // this test has to come before them.
        if (isTrue(*controller, AC::ATTR_NAME_HBA_MODE_LED_SUPPORT, AC::ATTR_VALUE_HBA_MODE_LED_SUPPORT_TRUE))
            return verdict;
        // Refuses only if the adapter type matches neither of the two accepted values.
        if (!isTrue(*controller, AC::ATTR_NAME_ADAPTER_TYPE, AC::ATTR_VALUE_ADAPTER_TYPE_VELDRA) &&
            !isTrue(*controller, AC::ATTR_NAME_ADAPTER_TYPE, AC::ATTR_VALUE_ADAPTER_TYPE_QUORVEL)) {
            reason(verdict, Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_APPLICABLE,
                   "Top level device must be a Karnovel/HBA controller or support HBA mode blinking.");
            return verdict;
        }
        // The current mode is tested before the pending one, so a controller already in HBA mode
        // gets that reason even if HBA mode is pending too.
        if (isTrue(*controller, AC::ATTR_NAME_CONTROLLER_MODE, AC::ATTR_VALUE_CONTROLLER_MODE_HBA)) {
            reason(verdict, AC::ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_IN_HBA_MODE, "Cannot blink LEDs in HBA mode");
            return verdict;
        }
        if (isTrue(*controller, AC::ATTR_NAME_PENDING_CONTROLLER_MODE, AC::ATTR_VALUE_PENDING_CONTROLLER_MODE_HBA)) {
            reason(verdict, Reason::ATTR_VALUE_UNAVAILABLE_REASON_CONTROLLER_IN_PENDING_HBA_MODE,
                   "Cannot blink LEDs if the controller is scheduled to be in HBA mode after the next reboot");
            return verdict;
        }
        // Port modes matter only on mixed-mode controllers; on others the controller mode checked
        // above has already decided.
        if (!isTrue(*controller, AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED, AC::ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE))
            return verdict;
        // A single port in VELDRA or MIXED mode keeps the operation available. If the finder
        // yields no ports, this stays false and the operation is refused.
        bool anyRaidPort = false;
        for (const Common::shared_ptr<Core::Device>& port : controllerPortFinder(controller))
            anyRaidPort = anyRaidPort ||
                          port->hasAttributeAndIs(PortNames::ATTR_NAME_PORT_MODE, PortNames::ATTR_VALUE_PORT_MODE_VELDRA) ||
                          port->hasAttributeAndIs(PortNames::ATTR_NAME_PORT_MODE, PortNames::ATTR_VALUE_PORT_MODE_MIXED);
        if (!anyRaidPort) {
            reason(verdict, Reason::ATTR_VALUE_UNAVAILABLE_REASON_ALL_PORTS_IN_HBA_MODE,
                   "Cannot blink LEDs if all ports are in HBA mode");
            return verdict;
        }
        const std::string type = typeOf(*device);
        // Only these three types are judged by their own port. Other types, such as arrays and
        // logical drives, need no more than the one suitable port found above.
        if (type == PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE ||
            type == Interface::StorageMod::StorageEnclosure::ATTR_VALUE_TYPE_STORAGE_ENCLOSURE ||
            type == Interface::StorageMod::DriveCage::ATTR_VALUE_TYPE_DRIVE_CAGE) {
            // Tested apart from onHbaPort, which would answer false for a missing association and
            // so let a device with an unknown port mode through.
            if (!device->hasAssociation(PD::ASSOCIATION_PORT_DEVICE)) {
                reason(verdict, Reason::ATTR_VALUE_UNAVAILABLE_REASON_UNKNOWN_PORT_MODE,
                       "Cannot determine mode for associated port.");
                return verdict;
            }
            if (onHbaPort(*device))
                reason(verdict, Reason::ATTR_VALUE_UNAVAILABLE_REASON_PORT_IN_HBA_MODE, "Device is connected to HBA mode port");
        }
        return verdict;
    }
};

}  // namespace

// Finds where the n unit bytes start and reports whether they fit within length. Up to FIXED_UNITS
// units the map sits at FLAGS; beyond that, its position is read from the page itself. The offset
// may be set even when the result is false, so callers must test the result before using it.
bool MaintenancePage::UnitMapAt(const unsigned char* page, std::size_t length, unsigned int n, std::size_t& at)
{
    if (n <= FIXED_UNITS) {
        at = FLAGS;
        return length >= FLAGS + n;
    }
    // Guards the read of the offset field below, which is done only on a page that holds the full
    // fixed part.
    if (length < FIXED_END)
        return false;
    at = Common::ReplyReader(page, length).u16(EXTENDED_OFFSET);
    // The offset comes from the device, so it is held to both ends: the map may not start inside
    // the fixed part, and it may end exactly at length but not past it.
    return at >= FIXED_END && at + n <= length;
}

WriteDeviceBlink::WriteDeviceBlink() : Core::DeviceOperation(MODIFIER_DEFAULT) {}
WriteDeviceBlink::~WriteDeviceBlink() {}
std::string WriteDeviceBlink::nameImpl() const { return AC::OPERATION_WRITE_DEVICE_BLINK; }
Core::DeviceOperation::EnType WriteDeviceBlink::eTypeImpl() const { return WRITE; }
Common::shared_ptr<Core::Filter> WriteDeviceBlink::pFilterImpl() const
{
    return Common::shared_ptr<Core::Filter>(new WriteDeviceBlinkFilter());
}

// Carries out the blink for every visit overload. An interval of 0 means stop. The concatenate
// argument decides whether units outside the selection keep their state or the selection replaces
// it. Success is returned only after the page read back shows the bits that were written.
Core::OperationReturn WriteDeviceBlink::blinkDevices(BMICDevice& bmic, const DriveMap& selection)
{
    Core::OperationReturn result(Status::ATTR_VALUE_STATUS_SUCCESS);
    std::uint64_t interval = 0;
    if (!readInterval(*this, interval)) {
        // An interval the operation does not offer would be written as some
        // other duration: refuse it before anything is sent.
        DeviceCommandReturn::ArgumentProblem(Status::ATTR_VALUE_STATUS_ARGUMENT_INVALID, AC::ATTR_NAME_BLINK_INTERVAL,
                                             result);
        return result;
    }
    const bool concatenate = hasArgumentAndIs(AC::ATTR_NAME_CONCATENATE, AC::ATTR_VALUE_CONCATENATE_TRUE);

    SenseControllerCommand<SenseMaintenanceTrait> sense;
    // Room for the largest page this code handles; the reply may be shorter, which is why the map
    // is checked against the size sent rather than this one.
    sense.m_buffer = Common::copy_ptr<_MAINTENANCE_OPERATION>::allocate(sizeof(_MAINTENANCE_OPERATION));
    // The page is about to be changed and written back whole, so an old copy would put outdated
    // unit states back on the controller.
    sense.NoCache(true);
    sense.PassThrough(true);
    if (!DeviceCommandReturn::executeCommand(sense, bmic, result))
        return result;

    const std::size_t length = sense.m_buffer.byteSize();
    // A working copy of the whole buffer, so that the fields not edited here go back just as they
    // were read.
    std::vector<unsigned char> page(sense.m_buffer.bytes(), sense.m_buffer.bytes() + length);
    const unsigned int n = bmic.maxPhysicalUnits();
    std::size_t mapAt = 0;
    // The map must lie where the controller's reply ends (an older, shorter
    // one at the length it reports); the page goes back whole.
    if (!MaintenancePage::UnitMapAt(page.data(), sense.Sent().size(), n, mapAt)) {
        result = Core::OperationReturn(Status::ATTR_VALUE_STATUS_FAILURE);
        return result;
    }
    // All edits are made on this separate copy of the unit bytes, because the result may have to
    // be stored at one or at two places in the page.
    std::vector<unsigned char> units(page.begin() + mapAt, page.begin() + mapAt + n);

    // Tenths of a second plus one: 30 seconds become 301, and the longest interval, 86400, becomes
    // 864001, which fits easily in 32 bits. An interval of 0 becomes 1, the one value that marks a
    // stop.
    const std::uint32_t duration = static_cast<std::uint32_t>(interval * 10 + 1);
    const bool stop = duration == 1;
    // A new blink runs for the whole duration from now.
    Common::RequestWriter fields(page.data(), page.size());
    // Called only where a new duration is to take effect. The branches that merely clear bits
    // leave it out, so units that go on blinking keep their running timer.
    const auto restartTimer = [&fields, duration] {
        fields.u32(MaintenancePage::ELAPSED, 0);
        fields.u32(MaintenancePage::DURATION, duration);
    };
    // Limited by both the unit count and the map size, so every number collected here is a valid
    // index into units.
    std::vector<unsigned int> selected;
    for (unsigned int k = 0; k < n && k < selection.size(); ++k)
        if (selection.isSet(k))
            selected.push_back(k);
    if (concatenate && stop) {
        // Clears bit 0 of the selected units and nothing else; their other bits, the other units
        // and the timer stay as sensed.
        for (unsigned int k : selected)
            units[k] &= static_cast<unsigned char>(~1u);
    } else if (concatenate) {
        // The page holds one timer for all units, so adding drives also restarts the time for
        // those already blinking.
        restartTimer();
        for (unsigned int k : selected)
            units[k] |= 1u;
    } else if (stop && Common::ReplyReader(page.data(), page.size()).u32(MaintenancePage::DURATION) > LONGEST_DURATION) {
        // Reached by a plain stop when the sensed duration is above 864000, for example the 864001
        // of a longest-interval blink. Only the selected units are cleared, so the others blink on
        // under the same timer.
        for (unsigned int k : selected)
            units[k] &= static_cast<unsigned char>(~1u);
    } else {
        // Handles a plain start, and a plain stop when the sensed duration is 864000 or less. Here
        // the selection replaces the former state. A stop also sets bit 0 of the selected units,
        // but together with a duration of 1.
        restartTimer();
        // Wipes whole bytes, unlike the branches above, which touch bit 0 alone.
        std::fill(units.begin(), units.end(), 0);
        for (unsigned int k : selected)
            units[k] |= 1u;
    }

    if (n > MaintenancePage::FIXED_UNITS) {
        // With more units than the fixed area can hold, the map lives only at the extended offset,
        // and the fixed flags are zeroed so that no old state remains there.
        std::memset(&page[MaintenancePage::FLAGS], 0, MaintenancePage::FLAGS_SIZE);
        std::memcpy(&page[mapAt], units.data(), n);
    } else {
        // With few enough units the fixed area is always written, and the extended one as well if
        // the page names a usable place for it, so that both agree.
        std::size_t extended = 0;
        // The extended copy is written only where it lies inside the page.
        if (page.size() >= MaintenancePage::FIXED_END) {
            extended = Common::ReplyReader(page.data(), page.size()).u16(MaintenancePage::EXTENDED_OFFSET);
            if (extended != 0 && extended >= MaintenancePage::FIXED_END && extended + n <= page.size() && n)
                std::memcpy(&page[extended], units.data(), n);
        }
        // With no units the vector is empty and its data pointer may be null, so the copy is
        // skipped.
        if (n)
            std::memcpy(&page[MaintenancePage::FLAGS], units.data(), n);
    }

    SetControllerCommand<SetMaintenanceTrait> set;
    // Same size as the page that was read, so the copy below fills it exactly.
    set.m_buffer = Common::copy_ptr<_MAINTENANCE_OPERATION>::allocate(page.size());
    std::memcpy(set.m_buffer.bytes(), page.data(), page.size());
    set.PassThrough(true);
    if (!DeviceCommandReturn::executeCommand(set, bmic, result))
        return result;

    // The page read again is the evidence: every unit blinks, or not, as
    // written. A page that cannot be read again shows nothing.
    SenseControllerCommand<SenseMaintenanceTrait> check;
    check.m_buffer = Common::copy_ptr<_MAINTENANCE_OPERATION>::allocate(sizeof(_MAINTENANCE_OPERATION));
    // A cached reply would prove nothing about what the controller took over from the write.
    check.NoCache(true);
    check.PassThrough(true);
    // Kept apart from result, so that a failed read-back is reported as "not confirmed" instead of
    // with its own error.
    Core::OperationReturn reread(Status::ATTR_VALUE_STATUS_SUCCESS);
    // The map is located afresh, since the page read back carries its own length and offset.
    std::size_t checkAt = 0;
    // Hides the helper function of the same name in this scope. Null means that no objection has
    // been found.
    const char* reason = nullptr;
    if (!DeviceCommandReturn::executeCommand(check, bmic, reread) ||
        !MaintenancePage::UnitMapAt(check.m_buffer.bytes(), check.Sent().size(), n, checkAt)) {
        reason = Interface::StorageMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_BLINK_NOT_CONFIRMED;
    } else {
        // Compares bit 0 only, since the controller may report other bits differently, and ends at
        // the first mismatch.
        for (unsigned int k = 0; k < n && reason == nullptr; ++k)
            if ((check.m_buffer.bytes()[checkAt + k] & 1u) != (units[k] & 1u))
                reason = Interface::StorageMod::OperationReturn::ATTR_VALUE_OPERATION_FAILURE_REASON_BLINK_NOT_APPLIED;
    }
    if (reason == nullptr)
        return result;
    // The write itself succeeded, so result has to be replaced by a failure before the reason is
    // published on it.
    result = Core::OperationReturn(Status::ATTR_VALUE_STATUS_FAILURE);
    Core::AttributePublisher::Publish(result, Status::ATTR_NAME_OPERATION_FAILURE_REASON, std::string(reason));
    return result;
}

// Applies the rule of leavesOutHbaDrives to a map of drive numbers. With input 1, 2 and 3 and
// drive 2 on an HBA port, the output is 1 and 3. Input and output must be different maps, because
// output is reset before input is read.
void WriteDeviceBlink::FilterDriveMapForMixedMode(Common::shared_ptr<Core::Device> device, const DriveMap& input,
                                                  DriveMap& output)
{
    // Done first, so that both early returns below hand back the selection unchanged.
    output = input;
    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(device);
    if (!controller || !isTrue(*controller, AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED, AC::ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE))
        return;
    if (isTrue(*controller, AC::ATTR_NAME_HBA_MODE_LED_SUPPORT, AC::ATTR_VALUE_HBA_MODE_LED_SUPPORT_TRUE))
        return;
    // From here on the output is rebuilt bit by bit; bits left from the copy above would defeat
    // the filter.
    output.InitializeDriveMap();
    for (unsigned long long k = 0; k < input.size(); ++k) {
        if (!input.isSet(k))
            continue;
        // A new finder for each number keeps the criterion of the previous round out of the
        // search. The number is matched as decimal text, so k = 12 looks for "12".
        Core::DeviceFinder finder(controller);
        finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
            Interface::VORNMod::Device::ATTR_NAME_TYPE, Core::AttributeValue(PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE)));
        finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
            PD::ATTR_NAME_DEVICE_NUMBER, Core::AttributeValue(std::to_string(k))));
        Common::shared_ptr<Core::Device> drive = finder.find(Core::DeviceFinder::DIRECTION_DOWN);
        // A number for which no drive device is found stays selected; only drives known to sit on
        // an HBA port are dropped.
        if (!drive || !onHbaPort(*drive))
            output.set(k);
    }
}

// Selects the drives found below the controller in the device tree, leaving out those on HBA ports
// where the rule applies.
Core::OperationReturn WriteDeviceBlink::visit(Schema::ArrayController& controller)
{
    PhysicalDriveMap selection(controller);
    Common::shared_ptr<Core::Device> self = controller.getDevicePtr();
    // Depends on the controller alone, so it is worked out once before the loop.
    const bool leaveOut = leavesOutHbaDrives(self);
    Core::DeviceFinder finder(self);
    finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
        Interface::VORNMod::Device::ATTR_NAME_TYPE, Core::AttributeValue(PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE)));
    Common::list<Common::shared_ptr<Core::Device> > drives;
    finder.find(drives, Core::DeviceFinder::DIRECTION_DOWN);
    for (const Common::shared_ptr<Core::Device>& device : drives) {
        Schema::PhysicalDrive* drive = dynamic_cast<Schema::PhysicalDrive*>(device.get());
        if (drive == nullptr || (leaveOut && onHbaPort(*drive)))
            continue;
        // A number beyond the map is passed over without failing the operation.
        if (drive->physicalDriveNumber() < selection.size())
            selection.set(drive->physicalDriveNumber());
    }
    // For these firmware families unit 0 is selected whether or not a drive with that number was
    // found, and after the HBA rule has been applied, so that rule cannot remove it.
    if (isTrue(controller, AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_SAS) ||
        isTrue(controller, AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_FALQUIN) ||
        isTrue(controller, AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_QUENTARIX))
        selection.set(0);
    return blinkDevices(controller, selection);
}

// Data and spare drives blink together, since both belong to the array.
Core::OperationReturn WriteDeviceBlink::visit(Schema::Array& array)
{
    PhysicalDriveMap selection(array);
    selection |= array.dataDriveList();
    selection |= array.spareDriveList();
    return blinkDevices(array, selection);
}

// A logical drive's members are taken from its array, which is searched for upwards from the
// parent, so the LEDs of all the array's data drives blink, not just those of a part of it.
Core::OperationReturn WriteDeviceBlink::visit(Schema::LogicalDrive& logicalDrive)
{
    Common::shared_ptr<Core::Device> self = logicalDrive.getDevicePtr();
    // A missing device pointer or parent gives an empty pointer, which skips the search and ends
    // in the failure below.
    Common::shared_ptr<Core::Device> parent = self && self->hasParent() ? self->pParent() : Common::shared_ptr<Core::Device>();
    Common::shared_ptr<Core::Device> found;
    if (parent) {
        Core::DeviceFinder finder(parent);
        finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
            Interface::VORNMod::Device::ATTR_NAME_TYPE,
            Core::AttributeValue(Interface::StorageMod::Array::ATTR_VALUE_TYPE_ARRAY)));
        found = finder.find(Core::DeviceFinder::DIRECTION_UP);
    }
    // Casting a null pointer gives null, so "not found" and "not an array" meet in one check.
    Schema::Array* array = dynamic_cast<Schema::Array*>(found.get());
    if (array == nullptr) {
        // Without its array nothing says which drives belong to it.
        return Core::OperationReturn(Status::ATTR_VALUE_STATUS_FAILURE);
    }
    PhysicalDriveMap selection(logicalDrive);
    selection |= array->dataDriveList();
    // RAID 0 has no redundancy from which a spare could be rebuilt, so spares are left out there,
    // and also when the RAID level is not known.
    if (logicalDrive.hasAttribute(Interface::StorageMod::LogicalDrive::ATTR_NAME_RAID) &&
        !logicalDrive.hasAttributeAndIs(Interface::StorageMod::LogicalDrive::ATTR_NAME_RAID,
                                        Interface::StorageMod::LogicalDrive::ATTR_VALUE_RAID_0))
        selection |= array->spareDriveList();
    return blinkDevices(logicalDrive, selection);
}

Core::OperationReturn WriteDeviceBlink::visit(Schema::DriveCage& cage)
{
    PhysicalDriveMap installed(cage);
    installed |= cage.installedDriveList();
    // A second map is needed because the filter method resets its output before it walks its
    // input.
    PhysicalDriveMap selection(cage);
    FilterDriveMapForMixedMode(cage.getDevicePtr(), installed, selection);
    return blinkDevices(cage, selection);
}

// Selects a single unit. Without the concatenate argument, starting a blink here ends it for all
// other units, as blinkDevices then replaces the whole map.
Core::OperationReturn WriteDeviceBlink::visit(Schema::PhysicalDrive& drive)
{
    PhysicalDriveMap own(drive);
    if (drive.physicalDriveNumber() < own.size())
        own.set(drive.physicalDriveNumber());
    PhysicalDriveMap selection(drive);
    FilterDriveMapForMixedMode(drive.getDevicePtr(), own, selection);
    return blinkDevices(drive, selection);
}

// An enclosure has no drive list of its own here: its selection is the union of the lists of the
// cages found below it.
Core::OperationReturn WriteDeviceBlink::visit(Schema::StorageEnclosure& enclosure)
{
    PhysicalDriveMap installed(enclosure);
    Core::DeviceFinder finder(enclosure.getDevicePtr());
    finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
        Interface::VORNMod::Device::ATTR_NAME_TYPE,
        Core::AttributeValue(Interface::StorageMod::DriveCage::ATTR_VALUE_TYPE_DRIVE_CAGE)));
    Common::list<Common::shared_ptr<Core::Device> > cages;
    finder.find(cages, Core::DeviceFinder::DIRECTION_DOWN);
    for (const Common::shared_ptr<Core::Device>& device : cages)
        if (Schema::DriveCage* cage = dynamic_cast<Schema::DriveCage*>(device.get()))
            installed |= cage->installedDriveList();
    PhysicalDriveMap selection(enclosure);
    FilterDriveMapForMixedMode(enclosure.getDevicePtr(), installed, selection);
    return blinkDevices(enclosure, selection);
}

// Describes the two arguments blinkDevices reads. The defaults marked here, interval 0 and
// concatenate FALSE, match what it assumes when an argument is absent.
Common::shared_ptr<Core::Capability> WriteDeviceBlink::getCapabilityPtr(Common::shared_ptr<Core::Device>)
{
    Common::shared_ptr<Core::Capability> root(new Core::Capability());
    Common::shared_ptr<Core::Capability> interval(new CapabilityClass(
        AC::ATTR_NAME_BLINK_INTERVAL, Cap::ATTR_VALUE_INSTANCE_TYPE_TIME, Cap::ATTR_VALUE_CARDINALITY_SINGLE,
        Cap::ATTR_VALUE_ACTION_ABSOLUTE, Cap::ATTR_VALUE_INSTANCE_RANGE_OPEN));
    // The same constant limits readInterval, so the range offered and the range accepted cannot
    // drift apart.
    Core::AttributePublisher::Publish(*interval, Cap::ATTR_NAME_MAXIMUM_VALUE, std::to_string(LONGEST_INTERVAL));
    Core::AttributePublisher::Publish(*interval, Cap::ATTR_NAME_MINIMUM_VALUE, std::string("0"));
    Core::CapabilityPublisher::Publish(*interval,
                                       Common::shared_ptr<Core::Capability>(new CapabilityInstance(std::string("0"), true, false)));
    Core::CapabilityPublisher::Publish(*root, interval);
    Common::shared_ptr<Core::Capability> concatenate(new CapabilityClass(
        AC::ATTR_NAME_CONCATENATE, Cap::ATTR_VALUE_INSTANCE_TYPE_STRING, Cap::ATTR_VALUE_CARDINALITY_SINGLE,
        Cap::ATTR_VALUE_ACTION_ABSOLUTE, Cap::ATTR_VALUE_INSTANCE_RANGE_CLOSED));
    Core::CapabilityPublisher::Publish(*concatenate, Common::shared_ptr<Core::Capability>(
                                                         new CapabilityInstance(AC::ATTR_VALUE_CONCATENATE_FALSE, true, false)));
    Core::CapabilityPublisher::Publish(*concatenate, Common::shared_ptr<Core::Capability>(
                                                         new CapabilityInstance(AC::ATTR_VALUE_CONCATENATE_TRUE, false, false)));
    Core::CapabilityPublisher::Publish(*root, concatenate);
    return root;
}

}  // namespace Operations
