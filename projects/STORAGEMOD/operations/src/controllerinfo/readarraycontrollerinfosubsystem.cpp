// Subsystem information of the controller information read: serial numbers,
// port name and counts, temperatures, backup-power type, driver version and
// the port modes the controller's ports support.
#include "readarraycontrollerinfo.h"

#include "arraycontroller.h"
#include "commonstring.h"
#include "controllercommand.h"
#include "controllerinfonames.h"
#include "controllersettingsnames.h"
#include "controllertraits.h"
#include "devicecommandreturn.h"
#include "featurepagereader.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace AC = Interface::StorageMod::ArrayController;
using namespace ControllerInfo;

// Each port table of the reply holds 8 entries of 32 bytes.
const unsigned int PORT_ENTRIES = 8;
// Distance from one port entry to the next, used to compute offsets into the raw reply.
const std::size_t PORT_ENTRY_SIZE = 32;
// Offset of the supported-modes byte within an entry. For entry 2 it lies at 2 * 32 + 10 = 74
// bytes from the start of its table.
const std::size_t CONN_MODE_SUPPORT = 10;

// Compares whole strings with case, so a family that merely contains one of the names does not
// match.
bool oneOf(const std::string& family, std::initializer_list<const char*> families)
{
    for (const char* f : families)
        if (family == f)
            return true;
    return false;
}

}  // namespace

// Publishes everything from one subsystem reply, sending a further sense command just for the
// backup-power type. The firmware family decides which optional fields are used. A null reply
// publishes nothing. The port modes have to stay last, because a missing table entry there leaves
// the whole method and would skip any step placed after it.
void ReadArrayControllerInfo::publishSubsystemSystemInfo(Schema::ArrayController& controller,
                                                         Common::copy_ptr<_SUBSYSTEM_PARAMETERS> const& subsystem)
{
    if (subsystem.get() == nullptr)
        return;
    const _SUBSYSTEM_PARAMETERS& s = *subsystem;
    // An older controller's shorter reply: what lies past its end was not
    // sent.
    const Common::ReplyReader sent = ControllerCommandDetail::SentPart<SenseSubsystemInformationTrait>(subsystem);
    const std::string family = controller.getValueFor(AC::ATTR_NAME_CONTROLLER_FIRMWARE_FAMILY);

    // 1. Port world-wide name.
    const std::string wwn = hexOf(s.bPortName, sizeof s.bPortName);
    // A name of sixteen zero digits is not published, and the attribute keeps what it had.
    if (wwn != std::string(16, '0'))
        publishText(controller, AC::ATTR_NAME_WWN_PORT, wwn);

    // 2. Host serial number: published when one of its first 31 bytes is
    // neither blank nor NUL; the text ends at its first NUL (blanks kept).
    const unsigned char* chassis = reinterpret_cast<const unsigned char*>(s.sChassisSerialNumber);
    for (std::size_t i = 0; i < 31; ++i) {
        if (chassis[i] != ' ' && chassis[i] != 0) {
            publishText(controller, AC::ATTR_NAME_HOST_SERIAL_NUMBER,
                    textOf(s.sChassisSerialNumber, sizeof s.sChassisSerialNumber));
            break;
        }
    }

    // 3, 4. Controller and cache-module serial numbers.
    publishText(controller, AC::ATTR_NAME_CONTROLLER_SERIAL_NUMBER,
            textOf(s.sControllerSerialNumber, sizeof s.sControllerSerialNumber));
    // Blanks around the text are trimmed here, while the controller serial number above is passed
    // on as textOf gives it.
    publishText(controller, AC::ATTR_NAME_CONTROLLER_CACHE_SERIAL_NUMBER,
            Common::Trim(textOf(s.sCacheSerialNumber, sizeof s.sCacheSerialNumber)), true);

    // 5. The accelerator's HBA revisions.
    if (family == AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORLETH) {
        // Each revision is tested by itself, since a short reply can end between the two fields
        // and still carry the first.
        if (sent.holds(offsetof(_SUBSYSTEM_PARAMETERS, sHBAFirmwareRev), sizeof s.sHBAFirmwareRev))
            publishText(controller, AC::ATTR_NAME_ZORLETH_HBA_FIRMWARE_REV,
                        textOf(s.sHBAFirmwareRev, sizeof s.sHBAFirmwareRev), true);
        if (sent.holds(offsetof(_SUBSYSTEM_PARAMETERS, sHBAModeOptionROMRev), sizeof s.sHBAModeOptionROMRev))
            publishText(controller, AC::ATTR_NAME_ZORLETH_HBA_MODE_OPTION_ROM_REV,
                        textOf(s.sHBAModeOptionROMRev, sizeof s.sHBAModeOptionROMRev), true);
    }

    // 6. Driver version, from the drivers that fill it.
    const std::string driver = Common::UpperCase(controller.getValueFor(AC::ATTR_NAME_DRIVER_NAME));
    // The name is in upper case by now, so the driver's own spelling does not matter, and a match
    // anywhere in it is enough. A version that starts with NUL is treated as not filled in.
    if ((driver.find("SMARTPQI") != std::string::npos || driver.find("GALMORQ") != std::string::npos) &&
        s.sDriverVersion[0] != 0)
        publishText(controller, AC::ATTR_NAME_DRIVER_VERSION, textOf(s.sDriverVersion, sizeof s.sDriverVersion));

    // 7. Port counts; the total is the plain sum of the two.
    publishText(controller, AC::ATTR_NAME_PORTS_INTERNAL, std::to_string(static_cast<unsigned int>(s.bInternalPortCount)));
    publishText(controller, AC::ATTR_NAME_PORTS_EXTERNAL, std::to_string(static_cast<unsigned int>(s.bExternalPortCount)));
    publishText(controller, AC::ATTR_NAME_PORTS,
            std::to_string(static_cast<unsigned int>(s.bInternalPortCount) +
                           static_cast<unsigned int>(s.bExternalPortCount)));

    // 8. Temperatures and backup power.
    if (oneOf(family, {AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_CRESTOVIK, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORLETH,
                       AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_DORVEK, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MIRVOSK,
                       AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRUVELT, AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_TEMBRIX,
                       AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_OEM1,
                       AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_GRENDAVO})) {
        // A temperature of zero is taken as no reading and is not published; the same holds for
        // the cache module and the supercap below.
        if (s.bControllerTemperature != 0)
            receive(controller, AC::ATTR_NAME_CONTROLLER_TEMPERATURE,
                    Core::AttributeValue(static_cast<unsigned char>(s.bControllerTemperature)));
        // These two families get the controller temperature only. The cache module, backup-power
        // and supercap steps do not run for them, and the sense command is not sent.
        if (!oneOf(family, {AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_ZORLETH,
                            AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_DORVEK})) {
            if (s.bCacheModuleTemperature != 0)
                receive(controller, AC::ATTR_NAME_CACHE_MODULE_TEMPERATURE,
                        Core::AttributeValue(static_cast<unsigned char>(s.bCacheModuleTemperature)));
            // Sent even when the supercap temperature is zero, because the backup-power type is
            // published for its own sake.
            SenseControllerCommand<SenseControllerCacheConfigStatusTrait> cacheStatus;
            unsigned int backupType = 0;
            // Tells a failed command from a reply of type 0, as backupType is 0 in both cases.
            bool cacheStatusRead = false;
            if (runSense(cacheStatus, controller)) {
                cacheStatusRead = true;
                backupType = replyOf(cacheStatus.m_buffer)->bRequiredBackupPowerType;
                // Covers numbers outside 0 to 3, so a reply of 4 is published as unknown. A failed
                // command publishes no type at all.
                const char* type = AC::ATTR_VALUE_BACKUP_POWER_TYPE_UNKNOWN;
                switch (backupType) {
                case 0: type = AC::ATTR_VALUE_BACKUP_POWER_TYPE_NONE; break;
                case 1: type = AC::ATTR_VALUE_BACKUP_POWER_TYPE_SUPERCAP; break;
                case 2: type = AC::ATTR_VALUE_BACKUP_POWER_TYPE_BATTERY; break;
                case 3: type = AC::ATTR_VALUE_BACKUP_POWER_TYPE_QVN_VANTORYX; break;
                default: break;
                }
                receive(controller, AC::ATTR_NAME_BACKUP_POWER_TYPE, Core::AttributeValue(type));
            }
            if (s.bSupercapTemperature != 0) {
                bool supercap = false;
                // For these two families a nonzero reading is enough. The others also need a
                // successful status reply naming type 1: a reading of 40 with type 2, a battery,
                // is not published.
                if (oneOf(family, {AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_CRESTOVIK,
                                   AC::ATTR_VALUE_CONTROLLER_FIRMWARE_FAMILY_MIRVOSK}))
                    supercap = true;
                else
                    supercap = cacheStatusRead && backupType == 1;
                if (supercap)
                    receive(controller, AC::ATTR_NAME_SUPERCAP_TEMPERATURE,
                            Core::AttributeValue(static_cast<unsigned char>(s.bSupercapTemperature)));
            }
        }
    }

    // 9. Port modes. At most the 8 entries of each table are walked; a
    // table entry the reply did not carry leaves the modes unread.
    bool raid = true;
    // Without mixed-mode support the ports are not examined: RAID is taken as supported, mixed as
    // not, and HBA follows this attribute.
    bool hba = controller.hasAttributeAndIsTrue(AC::ATTR_NAME_HBA_MODE_SUPPORTED);
    bool mixed = false;
    if (controller.hasAttributeAndIsTrue(AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED)) {
        // With mixed-mode support the ports decide, so both start at false and are only ever
        // raised. If both port counts are zero, all three modes are published as false.
        raid = hba = false;
        const std::size_t tables[2] = {offsetof(_SUBSYSTEM_PARAMETERS, additionalInternalPortInfo),
                                       offsetof(_SUBSYSTEM_PARAMETERS, additionalExternalPortInfo)};
        const unsigned int counts[2] = {s.bInternalPortCount, s.bExternalPortCount};
        for (int t = 0; t < 2; ++t) {
            // The count comes from the reply and can exceed the table. With a count of 12 just 8
            // entries are read, which keeps the offset from running into the fields behind the
            // table.
            for (unsigned int i = 0; i < counts[t] && i < PORT_ENTRIES; ++i) {
                const std::size_t at = tables[t] + i * PORT_ENTRY_SIZE + CONN_MODE_SUPPORT;
                // Leaves the method before any of the three modes is published, even if earlier
                // ports had already raised one. A partial answer would look like a complete one.
                if (!sent.holds(at, 1))
                    return;
                const unsigned char support = sent.u8(at);
                // The modes are collected over all ports, so one port is enough for each. A byte
                // of 0x05 raises RAID and mixed and leaves HBA as it was.
                raid = raid || bit(support, 0);
                hba = hba || bit(support, 1);
                mixed = mixed || bit(support, 2);
            }
        }
    }
    // The three results are published together, each as an explicit true or false, so an
    // unsupported mode differs from one that was not read.
    publishBool(controller, {AC::ATTR_NAME_CONTROLLER_PORT_SUPPORTS_RAID, AC::ATTR_VALUE_CONTROLLER_PORT_SUPPORTS_RAID_TRUE, AC::ATTR_VALUE_CONTROLLER_PORT_SUPPORTS_RAID_FALSE}, raid);
    publishBool(controller, {AC::ATTR_NAME_CONTROLLER_PORT_SUPPORTS_HBA, AC::ATTR_VALUE_CONTROLLER_PORT_SUPPORTS_HBA_TRUE, AC::ATTR_VALUE_CONTROLLER_PORT_SUPPORTS_HBA_FALSE}, hba);
    publishBool(controller, {AC::ATTR_NAME_CONTROLLER_PORT_SUPPORTS_MIXED, AC::ATTR_VALUE_CONTROLLER_PORT_SUPPORTS_MIXED_TRUE, AC::ATTR_VALUE_CONTROLLER_PORT_SUPPORTS_MIXED_FALSE}, mixed);
}

}  // namespace Operations
