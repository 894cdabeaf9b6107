// Reboot status, drive-type counts, disabled configuration and abnormal
// logical drives of the controller information read.
#include "readarraycontrollerinfo.h"

#include "array.h"
#include "arraycontroller.h"
#include "arraynames.h"
#include "controllercommand.h"
#include "controllerinfonames.h"
#include "controllersettingsnames.h"
#include "controllertraits.h"
#include "controllerwrappers.h"
#include "deviceassociation.h"
#include "devicecommandreturn.h"
#include "devicefinder.h"
#include "logicaldriveinfonames.h"
#include "logicaldrivenames.h"
#include "physicaldrivenames.h"
#include "portnames.h"
#include "featurepagereader.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Operations {

namespace AC = Interface::StorageMod::ArrayController;
namespace AR = Interface::StorageMod::Array;
namespace LD = Interface::StorageMod::LogicalDrive;
namespace PD = Interface::StorageMod::PhysicalDrive;
using namespace ControllerInfo;

namespace {

// Works out controller-wide facts from the identify reply, extra sense commands and the devices
// found below the controller, and stores them as attributes on the controller. Reboot reasons are
// gathered into a list, drives and arrays are counted by walking the device tree, and the
// disabled-configuration and abnormal-drive results come from flag bits. The methods pass nothing
// to each other directly. They read attributes that must already be on the controller, and the
// counts cover just the devices already attached below it, so both have to be in place before
// these methods run.
typedef Common::list<Common::shared_ptr<Core::Device> > DeviceList;

// Searches downwards from the given device for devices whose type attribute equals the given text.
// A null start gives an empty list, so callers can loop over the result without testing for it.
DeviceList findBelow(Common::shared_ptr<Core::Device> from, const char* type)
{
    DeviceList found;
    if (!from)
        return found;
    Core::DeviceFinder finder(from);
    finder.AddAttribute(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE, Core::AttributeValue(type)));
    finder.find(found, Core::DeviceFinder::DIRECTION_DOWN);
    return found;
}

// A drive without the encryption attribute counts as not encrypted, the same as one whose value is
// anything but on.
bool logicalDriveEncrypted(const Core::Device& drive)
{
    return drive.hasAttributeAndIs(LD::ATTR_NAME_LOGICAL_DRIVE_ENCRYPTION, LD::ATTR_VALUE_LOGICAL_DRIVE_ENCRYPTION_ON);
}

// A port at or below the controller reports a changed mode.
bool portModeChanged(Schema::ArrayController& controller)
{
    // One port with the flag is enough to answer true, and null entries in the list are passed
    // over. A port that lacks the attribute counts as unchanged.
    const DeviceList ports = controllerPortFinder(controller.getDevicePtr());
    for (DeviceList::const_iterator it = ports.begin(); it != ports.end(); ++it)
        if (*it && (*it)->hasAttributeAndIsTrue(Interface::StorageMod::Port::ATTR_NAME_PORT_MODE_CHANGED))
            return true;
    return false;
}

}  // namespace

// Merges four kinds of evidence: the reason bits of the identify reply, attributes already on the
// controller, the out-of-band sense reply and the changed-mode flags of the ports. Every source
// can add a reason by itself, so a controller without reason bits can still end up with a reboot
// required. Both attributes are published on each call.
void ReadArrayControllerInfo::publishRebootStatus(Schema::ArrayController& controller, Identify const& identify)
{
    // 1, 2.
    controller.Clear(AC::ATTR_NAME_CONTROLLER_REBOOT_STATUS);
    controller.Clear(AC::ATTR_NAME_CONTROLLER_COLD_REBOOT_REQUIRED);
    // Zero stands for no reported reason. It remains when the controller lacks the support
    // attribute, the identify is null or the reply is too short, and every b(n) below is then
    // false.
    unsigned int reasons = 0;
    // An older identify that ends before the reasons reads as a controller
    // that reports none.
    if (controller.hasAttributeAndIsTrue(Gate::ATTR_NAME_CONTROLLER_SUPPORTS_REBOOT_REASONS) && identify.get() != nullptr &&
        ControllerCommandDetail::SentPart<IdentifyControllerTrait>(identify).holds(
            offsetof(_IDENTIFY_CONTROLLER, dwRebootReasons), sizeof identify->dwRebootReasons))
        reasons = identify->dwRebootReasons;
    // Copies reasons at this point, so the lambda has to stay below the assignment above. With
    // reasons at 0x09, b(0) and b(3) are true, which lists the firmware update and the backplane
    // reason.
    const auto b = [reasons](unsigned int n) { return bit(reasons, n); };

    // 3. Backplane.
    const bool backplane = b(3) || controller.hasAttributeAndIsTrue(Gate::ATTR_NAME_REBOOT_REQUIRED_FOR_BACKPLANE_DISCOVERY_PROTOCOL);

    // 4. Out-of-band: active and pending settings differ.
    bool oob = b(4);
    // The command is sent just to controllers that report the interface. If it fails, oob keeps
    // what reason bit 4 said.
    if (controller.hasAttributeAndIsTrue(AC::ATTR_NAME_OOB_MESSAGING_INTERFACE_SUPPORTED)) {
        SenseOOBMessageInterface sense;
        if (runSense(sense, controller)) {
            const Common::copy_ptr<_OOB_MESSAGE_INTERFACE> r = replyOf(sense.m_buffer);
            // A single differing pair is enough: equal interfaces and I2C configurations with
            // different slave addresses still set oob. Equal pairs do not take back a reason that
            // bit 4 already gave.
            if (r->bActiveInterface != r->bPendingInterface || r->bActiveI2CConfig != r->bPendingI2CConfig ||
                r->bActiveI2CSlaveAddr != r->bPendingI2CSlaveAddr)
                oob = true;
        }
    }

    // 5. Power-mode warning.
    bool cold = b(31);
    // Starts from the general reason bit, which the warning text below can replace with a more
    // exact reason.
    bool powerMode = b(2);
    bool powerSavings = false;
    bool performance = false;
    if (controller.hasAttribute(AC::ATTR_NAME_POWER_MODE_WARNING_REBOOT)) {
        const std::string w = controller.getValueFor(AC::ATTR_NAME_POWER_MODE_WARNING_REBOOT);
        // Tested apart from the chain below, because the text can carry both facts: one holding
        // COLD_ and PERFORMANCE sets cold as well as performance.
        if (w.find("COLD_") != std::string::npos)
            cold = true;
        // Performance is looked for before power savings, so a text with both words counts as
        // performance. The general flag is dropped in either case, otherwise one power-mode change
        // would be listed twice.
        if (w.find("PERFORMANCE") != std::string::npos) {
            performance = true;
            powerMode = false;
        } else if (w.find("POWER_SAVINGS") != std::string::npos) {
            powerSavings = true;
            powerMode = false;
        } else if (w != AC::ATTR_VALUE_POWER_MODE_WARNING_REBOOT_NOT_REQUIRED) {
            // Any other text except the not-required value falls back to the general reason. The
            // not-required value itself leaves powerMode as bit 2 set it.
            powerMode = true;
        }
    }

    // 6. Sanitize.
    const bool sanitize = controller.hasAttributeAndIsTrue(AC::ATTR_NAME_SANITIZE_LOCK_CHANGED) || b(10);

    // Port mode: a port reports a changed mode that the controller cannot
    // take at run time.
    const bool portMode = controller.hasAttributeAndIsFalse(Gate::ATTR_NAME_CONNECTOR_MODE_RUNTIME_CHANGE_SUPPORTED) &&
                          portModeChanged(controller);

    // 7. The list in table order.
    const struct {
        // Holds the result of a condition, not the condition itself: the flags are copied when the
        // table is built, so each must have its final value before this point. The order of the
        // rows becomes the order of the published list.
        bool holds;
        const char* value;
    } rows[] = {
        {b(0), AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_FW_UPDATE},
        {b(1), AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_CPLD_UPDATE},
        {powerMode, AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_POWER_MODE},
        {portMode, AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_PORT_MODE_CHANGE},
        {backplane, AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_BACKPLANE_DISCOVERY_PROTOCOL},
        {oob, AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_OOB_MESSAGING_CHANGE},
        {b(5), AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_UNLOCKED_SED_WITH_RIS},
        {powerSavings, AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_POWER_MODE_SAVINGS},
        {performance, AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_POWER_MODE_PERFORMANCE},
        {b(6), AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_PCIE_RELAXED_ORDERING},
        {sanitize, AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_SANITIZE_LOCK_CHANGED},
        {b(7), AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_MRRS_CHANGED},
        {b(8), AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_UEFI_KMS_ENCRYPTION_ENABLEMENT},
        {b(9), AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_UEFS_KMS_MASTER_KEY_REKEY_RESET},
        {b(11), AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_MSED_ENCRYPTION_ENABLEMENT},
        {b(12), AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_MSED_REKEY_RESET},
        {b(13), AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_FLUSH_CACHE},
        {b(14), AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_REENABLE_CACHE},
    };
    Core::AttributeValueList list;
    for (const auto& row : rows)
        if (row.holds)
            list.push_back(Core::AttributeValue(row.value));
    // The list is never published empty. With reasons at 0x80000000 and no other evidence, just
    // bit 31 is set, so no row holds and the single entry is the unknown reason. With 0x80000001
    // the firmware row holds and the unknown entry is not added.
    if (list.empty())
        list.push_back(Core::AttributeValue(cold ? AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_REQUIRED_UNKNOWN
                                                 : AC::ATTR_VALUE_CONTROLLER_REBOOT_STATUS_NOT_REQUIRED));

    // 8.
    receive(controller, AC::ATTR_NAME_CONTROLLER_REBOOT_STATUS, Core::AttributeValue(list));
    // Published as true or false beside the list, since a cold reboot is not visible there once a
    // named reason is present.
    receive(controller, AC::ATTR_NAME_CONTROLLER_COLD_REBOOT_REQUIRED,
            Core::AttributeValue(cold ? AC::ATTR_VALUE_CONTROLLER_COLD_REBOOT_REQUIRED_TRUE
                                      : AC::ATTR_VALUE_CONTROLLER_COLD_REBOOT_REQUIRED_FALSE));
}

// Walks the devices below the controller three times, for arrays, logical drives and physical
// drives, and publishes the totals as decimal text. The logical drive list is kept for the battery
// warning at the end. A drive can raise more than one counter, so the totals are not meant to add
// up to the number of devices.
void ReadArrayControllerInfo::publishDriveTypeCounts(Schema::ArrayController& controller)
{
    // 1.
    static const char* const counts[] = {
        AC::ATTR_NAME_ARRAY_COUNT,
        AC::ATTR_NAME_DATA_LOGICAL_DRIVE_COUNT,
        AC::ATTR_NAME_CACHED_DATA_LOGICAL_DRIVE_COUNT,
        AC::ATTR_NAME_CACHE_ARRAY_COUNT,
        AC::ATTR_NAME_CACHE_LOGICAL_DRIVE_COUNT,
        AC::ATTR_NAME_DATA_PHYSICAL_DRIVE_COUNT,
        AC::ATTR_NAME_CACHE_PHYSICAL_DRIVE_COUNT,
        AC::ATTR_NAME_SPARE_PHYSICAL_DRIVE_COUNT,
        AC::ATTR_NAME_UNASSIGNED_PHYSICAL_DRIVE_COUNT,
        AC::ATTR_NAME_ENCRYPTION_PHYSICAL_DRIVE_COUNT,
        AC::ATTR_NAME_HBA_MODE_PHYSICAL_DRIVE_COUNT,
    };
    // The encryption drive count is published again only while encryption is enabled. Without this
    // clearing, its old number would stay after encryption is turned off.
    for (const char* name : counts)
        controller.Clear(name);
    const Common::shared_ptr<Core::Device> self = controller.getDevicePtr();

    // 2. Arrays.
    unsigned short arrays = 0, cacheArrays = 0, encryptionDrives = 0;
    const DeviceList arrayList = findBelow(self, Interface::StorageMod::Array::ATTR_VALUE_TYPE_ARRAY);
    for (DeviceList::const_iterator it = arrayList.begin(); it != arrayList.end(); ++it) {
        ++arrays;
        // A cache array is counted in both totals: three arrays with one cache array give 3 and 1.
        if ((*it)->hasAttributeAndIs(AR::ATTR_NAME_ARRAY_TYPE, AR::ATTR_VALUE_ARRAY_TYPE_CACHE))
            ++cacheArrays;
        const DeviceList drives = findBelow(*it, LD::ATTR_VALUE_TYPE_LOGICAL_DRIVE);
        for (DeviceList::const_iterator d = drives.begin(); d != drives.end(); ++d) {
            // The first encrypted logical drive makes the whole array count, and the break keeps
            // it from counting again. An array with 4 data drives and 2 encrypted logical drives
            // adds 4, not 8.
            if (logicalDriveEncrypted(**d)) {
                // The search goes by the type attribute, not the C++ class, so the cast can give
                // null. Such a device still counts as an array but adds no encryption drives.
                const Schema::Array* array = dynamic_cast<const Schema::Array*>(it->get());
                if (array != nullptr)
                    encryptionDrives = static_cast<unsigned short>(encryptionDrives + array->dataDriveList().count());
                break;
            }
        }
    }

    // 3. Logical drives.
    unsigned short data = 0, encrypted = 0, cache = 0, cached = 0;
    const DeviceList logical = logicalDriveFinder(self);
    for (DeviceList::const_iterator it = logical.begin(); it != logical.end(); ++it) {
        // A logical drive without a type is left out of all four counters, the cached one
        // included.
        if (!(*it)->hasAttribute(LD::ATTR_NAME_LOGICAL_DRIVE_TYPE))
            continue;
        const std::string type = (*it)->getValueFor(LD::ATTR_NAME_LOGICAL_DRIVE_TYPE);
        if (type == LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_DATA) {
            ++data;
            if (logicalDriveEncrypted(**it))
                ++encrypted;
        } else if (type == LD::ATTR_VALUE_LOGICAL_DRIVE_TYPE_CACHE) {
            ++cache;
        }
        // Stands outside the type chain, so a data drive with its accelerator enabled raises both
        // data and cached.
        if ((*it)->hasAttributeAndIs(LD::ATTR_NAME_ARRAY_ACCELERATOR, LD::ATTR_VALUE_ARRAY_ACCELERATOR_ENABLED))
            ++cached;
    }

    // 4, 5.
    publishText(controller, AC::ATTR_NAME_ARRAY_COUNT, std::to_string(arrays));
    publishText(controller, AC::ATTR_NAME_DATA_LOGICAL_DRIVE_COUNT, std::to_string(data));
    publishText(controller, AC::ATTR_NAME_CACHED_DATA_LOGICAL_DRIVE_COUNT, std::to_string(cached));
    publishText(controller, AC::ATTR_NAME_CACHE_ARRAY_COUNT, std::to_string(cacheArrays));
    publishText(controller, AC::ATTR_NAME_CACHE_LOGICAL_DRIVE_COUNT, std::to_string(cache));
    publishText(controller, AC::ATTR_NAME_ENCRYPTED_DATA_LOGICAL_DRIVE_COUNT, std::to_string(encrypted));
    controller.Clear(AC::ATTR_NAME_CACHE_ARRAY_COUNT_ERROR);
    // The error attribute is present only for two or more cache arrays. Its absence means one or
    // none.
    if (cacheArrays > 1)
        publishText(controller, AC::ATTR_NAME_CACHE_ARRAY_COUNT_ERROR, AC::ATTR_VALUE_CACHE_ARRAY_COUNT_ERROR_TRUE);

    // 6. Physical drives.
    unsigned short dataDrives = 0, cacheDrives = 0, spares = 0, unassigned = 0, hbaMode = 0;
    const DeviceList physical = findBelow(self, PD::ATTR_VALUE_TYPE_PHYSICAL_DRIVE);
    for (DeviceList::const_iterator it = physical.begin(); it != physical.end(); ++it) {
        Core::Device& drive = **it;
        const std::string type = drive.getValueFor(PD::ATTR_NAME_DRIVE_TYPE);
        const bool exposed = drive.hasAttributeAndIs(PD::ATTR_NAME_DRIVE_EXPOSED_TO_OS, PD::ATTR_VALUE_DRIVE_EXPOSED_TO_OS_TRUE);
        if (type == PD::ATTR_VALUE_DRIVE_TYPE_DATA) {
            // A data drive is counted as a cache drive when at least one device of its data-drive
            // association is a cache array. It goes into one of the two counters, never both;
            // without an association it counts as plain data.
            bool inCacheArray = false;
            if (drive.hasAssociation(Interface::StorageMod::Array::ASSOCIATION_DATA_DRIVE)) {
                Common::shared_ptr<Core::DeviceAssociation> association =
                    drive.getAssociation(Interface::StorageMod::Array::ASSOCIATION_DATA_DRIVE);
                if (association)
                    for (auto d = association->beginDevice(); d != association->endDevice(); ++d)
                        if (*d && (*d)->getValueFor(AR::ATTR_NAME_ARRAY_TYPE) == AR::ATTR_VALUE_ARRAY_TYPE_CACHE) {
                            inCacheArray = true;
                            break;
                        }
            }
            if (inCacheArray)
                ++cacheDrives;
            else
                ++dataDrives;
        } else if (type == PD::ATTR_VALUE_DRIVE_TYPE_SPARE) {
            ++spares;
        } else if (type == PD::ATTR_VALUE_DRIVE_TYPE_UNASSIGNED) {
            // An unassigned drive that the operating system can see is also counted as HBA mode,
            // so one such drive raises both totals.
            ++unassigned;
            if (exposed)
                ++hbaMode;
        } else if (type == PD::ATTR_VALUE_DRIVE_TYPE_HBA_MODE) {
            ++hbaMode;
        } else if (type == PD::ATTR_VALUE_DRIVE_TYPE_HBA_MODE_PENDING) {
            // A pending drive counts once it is exposed to the operating system. Until then it
            // appears in no total.
            if (exposed)
                ++hbaMode;
        }
    }

    // 7, 8.
    publishText(controller, AC::ATTR_NAME_DATA_PHYSICAL_DRIVE_COUNT, std::to_string(dataDrives));
    publishText(controller, AC::ATTR_NAME_CACHE_PHYSICAL_DRIVE_COUNT, std::to_string(cacheDrives));
    publishText(controller, AC::ATTR_NAME_SPARE_PHYSICAL_DRIVE_COUNT, std::to_string(spares));
    publishText(controller, AC::ATTR_NAME_UNASSIGNED_PHYSICAL_DRIVE_COUNT, std::to_string(unassigned));
    publishText(controller, AC::ATTR_NAME_HBA_MODE_PHYSICAL_DRIVE_COUNT, std::to_string(hbaMode));
    if (controller.hasAttributeAndIs(AC::ATTR_NAME_ENCRYPTION_ENABLED, AC::ATTR_VALUE_ENCRYPTION_ENABLED_TRUE))
        publishText(controller, AC::ATTR_NAME_ENCRYPTION_PHYSICAL_DRIVE_COUNT, std::to_string(encryptionDrives));

    // 9. SSD caching over write-back logical drives without a working battery.
    controller.Clear(AC::ATTR_NAME_SSD_CACHING_NOBATTERY_WARNING);
    // A missing battery status counts as not OK, and a missing caching version counts as different
    // from 1, so either absence lets the warning through. The write-cache and caching attributes
    // must be present with the enabled values.
    if (controller.hasAttributeAndIs(AC::ATTR_NAME_NO_BATTERY_WRITE_CACHE, AC::ATTR_VALUE_NO_BATTERY_WRITE_CACHE_ENABLED) &&
        !controller.hasAttributeAndIs(Gate::ATTR_NAME_BATTERY_STATUS, Gate::ATTR_VALUE_BATTERY_STATUS_OK) &&
        controller.hasAttributeAndIs(AC::ATTR_NAME_SSD_CACHING_ENABLED, AC::ATTR_VALUE_SSD_CACHING_ENABLED_TRUE) &&
        !controller.hasAttributeAndIs(AC::ATTR_NAME_SSD_CACHING_VERSION, "1")) {
        // One write-back drive is enough for the warning, so the loop stops at the first.
        for (DeviceList::const_iterator it = logical.begin(); it != logical.end(); ++it)
            if ((*it)->hasAttributeAndIs(LD::ATTR_NAME_CACHE_WRITE_POLICY, LD::ATTR_VALUE_CACHE_WRITE_POLICY_WRITEBACK)) {
                publishText(controller, AC::ATTR_NAME_SSD_CACHING_NOBATTERY_WARNING,
                        AC::ATTR_VALUE_SSD_CACHING_NOBATTERY_WARNING_TRUE);
                break;
            }
    }
}

// Reduces the flag bits to one status, with the order of the tests as the priority. If bit 13 of
// yetMore and bit 2 of swapped are both set, the cache flush failure is published and the
// unsupported configuration is not. A null identify leaves the attribute as it was.
void ReadArrayControllerInfo::publishDisabledConfigInfo(Schema::ArrayController& controller, Identify const& identify)
{
    if (identify.get() == nullptr)
        return;
    const unsigned int swapped = identify->bSwappedCableFlags;
    const unsigned int more = identify->bMoreSwappedCableFlags;
    const unsigned int yetMore = identify->wYetMoreSwappedCableFlags;
    // Stays OK when none of the bits tested below is set; other bits in these fields have no
    // effect.
    const char* value = AC::ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_OK;
    if (bit(yetMore, 12))
        value = AC::ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_HAS_UNFLUSHABLE_CACHE_FROM_LOCKED_SED;
    else if (bit(yetMore, 13))
        value = AC::ATTR_VALUE_CONTROLLER_DISABLED_DIRTY_CACHE_FLUSH_FAILURE_ON_POWERUP;
    else if (bit(more, 6))
        value = AC::ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_REDUNDANT_PATHS_NOT_SUPPORTED;
    else if (bit(more, 3) || bit(more, 4))
        value = AC::ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_HAS_UNSUPPORTED_PARITY_RAID;
    else if (bit(swapped, 5))
        value = AC::ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_MAX_VOLUMES_REACHED;
    else if (bit(swapped, 6))
        value = AC::ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_MAX_PDRIVES_REACHED;
    else if (bit(swapped, 7))
        value = AC::ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_NOT_BACKWARDS_COMPATIBLE;
    else if (bit(swapped, 2))
        value = AC::ATTR_VALUE_CONTROLLER_DISABLED_CONFIG_STATUS_HAS_UNSUPPORTED_CONFIG;
    receive(controller, AC::ATTR_NAME_CONTROLLER_DISABLED_CONFIG_STATUS, Core::AttributeValue(value));
}

// Asks the logical drives first and falls back to the identify flags. The attribute is only ever
// published as true, so its absence means that nothing abnormal was found, which includes drives
// that did not answer.
void ReadArrayControllerInfo::checkForAbnormalLogicalDriveStatus(Schema::ArrayController& controller,
                                                                 Identify const& identify,
                                                                 unsigned short logicalDriveCount)
{
    controller.Clear(AC::ATTR_NAME_HAS_LOGICAL_DRIVE_WITH_ABNORMAL_STATE);
    // The count decides just whether to ask at all. The loop covers the whole range of unit
    // numbers, because a drive's number can lie above the count: with 2 drives and a maximum of
    // 64, a drive at number 40 is still reached.
    if (logicalDriveCount > 0) {
        for (unsigned short i = 0; i < controller.maxLogicalUnits(); ++i) {
            SenseLogicalDriveCommand<SenseLogicalDriveStatusTrait> status(i);
            // A failed command for one number must not end the search, since later numbers can
            // still answer.
            if (!runSense(status, controller))
                continue;
            const unsigned int unit = replyOf(status.m_buffer)->bUnitStatus;
            // The first match settles the result, so the remaining commands and the identify flags
            // are skipped.
            if (unit == 6 || unit == 7) {
                receive(controller, AC::ATTR_NAME_HAS_LOGICAL_DRIVE_WITH_ABNORMAL_STATE,
                        Core::AttributeValue(AC::ATTR_VALUE_HAS_LOGICAL_DRIVE_WITH_ABNORMAL_STATE_TRUE));
                return;
            }
        }
    }
    // Also reached with a logical drive count of zero, so the flags can report an abnormal state
    // when no drive was asked. Bits 12 and 13 are the two that publishDisabledConfigInfo ranks
    // highest.
    if (identify.get() != nullptr) {
        const unsigned int yetMore = identify->wYetMoreSwappedCableFlags;
        if (bit(yetMore, 11) || bit(yetMore, 12) || bit(yetMore, 13))
            receive(controller, AC::ATTR_NAME_HAS_LOGICAL_DRIVE_WITH_ABNORMAL_STATE,
                    Core::AttributeValue(AC::ATTR_VALUE_HAS_LOGICAL_DRIVE_WITH_ABNORMAL_STATE_TRUE));
    }
}

}  // namespace Operations
