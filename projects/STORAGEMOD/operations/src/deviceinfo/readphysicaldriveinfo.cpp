#include "readphysicaldriveinfo.h"

#include <cstddef>

#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "attributepublisher.h"
#include "device.h"
#include "devicefinder.h"
#include "operationreturnnames.h"
#include "pair.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "replyreader.h"
#include "sanitize.h"
#include "storagefinders.h"
#include "vornmodnames.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commonstring.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "controllerwrappers.h"
#include "conversion.h"
#include "devicecommandreturn.h"
#include "pagereaders.h"
#include "readextendedinfo.h"

namespace Operations {

namespace PD = Interface::StorageMod::PhysicalDrive;
namespace AC = Interface::StorageMod::ArrayController;

ReadPhysicalDriveInfo::ReadPhysicalDriveInfo() : Core::DeviceOperation(MODIFIER_DEFAULT) {}
ReadPhysicalDriveInfo::~ReadPhysicalDriveInfo() {}
std::string ReadPhysicalDriveInfo::nameImpl() const { return PD::OPERATION_READ_PHYSICAL_DRIVE_INFO; }
Core::DeviceOperation::EnType ReadPhysicalDriveInfo::eTypeImpl() const { return READ; }

ReadPhysicalDriveInfo::Context::Context(Schema::PhysicalDrive& d)
    : drive(d), number(0), identifySucceeded(false), largeDriveSupport(false),
      reply(Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>::allocate(sizeof(_PHYSICAL_DRIVE_STATUS))), sanitize(nullptr),
      erasing(false)
{
}

ReadPhysicalDriveInfo::Context::~Context() { delete sanitize; }

// ---------------------------------------------------------------------------
// Publishing forms.

void ReadPhysicalDriveInfo::P(Core::Device& drive, const std::string& name, const Core::AttributeValue& value)
{
    Core::AttributePublisher::Publish(drive, Core::Attribute(name, value), false);
}

void ReadPhysicalDriveInfo::PF(Core::Device& drive, const std::string& name, const Core::AttributeValue& value)
{
    Core::AttributePublisher::Publish(drive, Core::Attribute(name, value), true);
}

void ReadPhysicalDriveInfo::R(Core::Device& drive, const std::string& name, const Core::AttributeValue& value)
{
    drive.Receive(Core::Attribute(name, value));
}

void ReadPhysicalDriveInfo::PO(Core::Device& drive, const std::string& name, const Core::AttributeValue& value,
                               bool keep)
{
    Core::AttributePublisher::PublishOrPerish(drive, Core::Attribute(name, value), keep);
}

void ReadPhysicalDriveInfo::RM(Core::Device& drive, const std::string& name) { drive.Clear(name); }

std::string ReadPhysicalDriveInfo::controllerText(const Common::shared_ptr<Core::Device>& controller,
                                                  const std::string& name)
{
    return controller ? controller->getValueFor(name) : std::string();
}

bool ReadPhysicalDriveInfo::controllerIsTrue(const Common::shared_ptr<Core::Device>& controller,
                                             const std::string& name)
{
    return controller && controller->hasAttributeAndIsTrue(name);
}

// ---------------------------------------------------------------------------
// The visit.

Core::OperationReturn ReadPhysicalDriveInfo::visit(Schema::PhysicalDrive& drive)
{
    Context c(drive);
    removeStaleAttributes(c);
    findStorageSystemAndController(c);
    resolveActuatorNumber(c);
    readLargeDriveSupport(c);
    identify(c);
    if (!c.identifySucceeded) {
        // Nothing (or only part) came back: decoding it would publish an
        // unknown interface, box 0 and bay 0 over what the drive really
        // is. Only the failed state, the boot target and the drive kind
        // string are refreshed; every other attribute keeps its value.
        publishIdentifiedDrive(c);
        publishBootTarget(c);
        publishArrayDriveString(c);
        return result(c);
    }
    publishExtendedDriveData(c);
    publishInterfaceAndMedia(c);
    publishNVMeHealthLogs(c);
    publishAuthentication(c);
    publishSSDWear(c);
    publishControllerEncryption(c);
    publishWriteBufferModes(c);
    publishExposureToOS(c);
    publishUniqueIdentifiers(c);
    publishConnectorsAndPortMode(c);
    publishSanitizeSupport(c);
    publishPortBoxAndBay(c);
    findPathController(c);
    publishRedundantPaths(c);
    publishIdentifiedDrive(c);
    publishBootTarget(c);
    publishSelfEncryptingDrive(c);
    publishSelfEncryptingDriveQualification(c);
    publishUnsupportedReasons(c);
    publishArrayDriveString(c);
    return result(c);
}

// 1. Attributes of a state that may have ended.
void ReadPhysicalDriveInfo::removeStaleAttributes(Context& c)
{
    static const char* const stale[] = {PD::ATTR_NAME_ERASE_STATUS,
                                        PD::ATTR_NAME_ERASE_PATTERN,
                                        PD::ATTR_NAME_ERASE_PERCENT_COMPLETE,
                                        PD::ATTR_NAME_SANITIZE_ESTIMATED_TIME,
                                        PD::ATTR_NAME_SANITIZE_CRYPTO_SCRAMBLE_ESTIMATED_TIME,
                                        AC::ATTR_NAME_KRV_SUPPORT,
                                        PD::ATTR_NAME_CURRENT_TEMPERATURE,
                                        PD::ATTR_NAME_TEMPERATURE_THRESHOLD,
                                        PD::ATTR_NAME_MAXIMUM_TEMPERATURE,
                                        PD::ATTR_NAME_BOOT_TARGET};
    for (const char* name : stale)
        RM(c.drive, name);
}

// 2.
void ReadPhysicalDriveInfo::findStorageSystemAndController(Context& c)
{
    Common::shared_ptr<Core::Device> parent = c.drive.pParent();
    c.storageSystem = storageSystemFinder(parent);
    c.controller = arrayControllerFinder(parent);
}

// 3. A logical actuator number addresses its physical drive. The unit keeps
// its own number as its identity (two units of one drive stay distinct and
// equal to themselves when rediscovered); only the commands use the
// physical number.
void ReadPhysicalDriveInfo::resolveActuatorNumber(Context& c)
{
    const unsigned int n = c.drive.physicalDriveNumber() & 0xFFFFu;
    c.number = static_cast<unsigned short>(Schema::PhysicalDrive::isPDMultiActuator(n)
                                               ? Schema::PhysicalDrive::PDLogToPhys(n)
                                               : n);
}

// 4.
void ReadPhysicalDriveInfo::readLargeDriveSupport(Context& c)
{
    c.largeDriveSupport = controllerText(c.controller, AC::ATTR_NAME_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED) ==
                          AC::ATTR_VALUE_GREATER_THAN_2TIB_PHYSICAL_DRIVES_SUPPORTED_TRUE;
}

// 5.
void ReadPhysicalDriveInfo::identify(Context& c)
{
    c.identifySucceeded =
        static_cast<bool>(Schema::PhysicalDrive::identifyPhysicalDrive(c.controller, c.drive, c.number, c.reply,
                                                                       c.drive.lun()));
}

// 6.
void ReadPhysicalDriveInfo::publishExtendedDriveData(Context& c)
{
    PublishExtendedDriveData(c.drive, c.reply, c.controller);
}

// 7.
void ReadPhysicalDriveInfo::publishInterfaceAndMedia(Context& c) { (void)c; }

// 12.
void ReadPhysicalDriveInfo::publishWriteBufferModes(Context& c) { (void)c; }

// 13.
void ReadPhysicalDriveInfo::publishExposureToOS(Context& c) { (void)c; }

// 14.
void ReadPhysicalDriveInfo::publishUniqueIdentifiers(Context& c) { (void)c; }

// 16.
void ReadPhysicalDriveInfo::publishSanitizeSupport(Context& c) { (void)c; }

// 18. The storage system itself when it is an array controller.
void ReadPhysicalDriveInfo::findPathController(Context& c)
{
    if (!c.storageSystem)
        return;
    Core::DeviceFinder finder(c.storageSystem);
    finder.AddAttribute(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                        Core::AttributeValue(std::string(AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER))));
    c.pathController = finder.find(Core::DeviceFinder::DIRECTION_DOWN);
}

// 20.
void ReadPhysicalDriveInfo::publishIdentifiedDrive(Context& c)
{
    if (!c.identifySucceeded) {
        publishFailedState(c);
        return;
    }
    publishDriveState(c);
    publishSupportCode(c);
    publishCapacity(c);
    publishSerialNumberAndModel(c);
    crossCheckSerialAndFirmware(c);
    publishFurtherIdentity(c);
    publishPathSummary(c);
    publishConfigurationMember(c);
    publishTemperatures(c);
    publishRapidParityInitialization(c);
    publishReservedInformationSector(c);
    publishRaidSupport(c);
}

void ReadPhysicalDriveInfo::publishDriveState(Context& c) { (void)c; }
void ReadPhysicalDriveInfo::publishSupportCode(Context& c) { (void)c; }
void ReadPhysicalDriveInfo::publishCapacity(Context& c) { (void)c; }
void ReadPhysicalDriveInfo::publishSerialNumberAndModel(Context& c) { (void)c; }
void ReadPhysicalDriveInfo::crossCheckSerialAndFirmware(Context& c) { (void)c; }
void ReadPhysicalDriveInfo::publishFurtherIdentity(Context& c) { (void)c; }

void ReadPhysicalDriveInfo::publishConfigurationMember(Context& c) { (void)c; }

void ReadPhysicalDriveInfo::publishRapidParityInitialization(Context& c) { (void)c; }
void ReadPhysicalDriveInfo::publishReservedInformationSector(Context& c) { (void)c; }
void ReadPhysicalDriveInfo::publishRaidSupport(Context& c) { (void)c; }
void ReadPhysicalDriveInfo::publishFailedState(Context& c) { (void)c; }

void ReadPhysicalDriveInfo::publishUnsupportedReasons(Context& c) { (void)c; }
void ReadPhysicalDriveInfo::publishArrayDriveString(Context& c) { (void)c; }

// 26. The read ran.
Core::OperationReturn ReadPhysicalDriveInfo::result(Context& /*c*/)
{
    return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
}

void ReadPhysicalDriveInfo::PublishExtendedDriveData(Schema::PhysicalDrive&, Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>,
                                                     Common::shared_ptr<Core::Device>)
{
}

void ReadPhysicalDriveInfo::PublishDriveExposureToOS(Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>,
                                                     Common::shared_ptr<Core::Device>, Schema::PhysicalDrive&)
{
}

void ReadPhysicalDriveInfo::GetVPDPage80(Common::shared_ptr<Core::Device>) {}

void ReadPhysicalDriveInfo::ReadMNPInfo(Common::shared_ptr<Core::Device>, Schema::PhysicalDrive&,
                                        Common::copy_ptr<_PHYSICAL_DRIVE_STATUS>)
{
}

}  // namespace Operations

// ===========================================================================
// Location, connectors and paths; health logs, temperatures and wear;
// encryption, self-encrypting drive and authentication.

namespace Operations {

namespace {

// Names of these steps (each text equals its name).
namespace DI {
#define VORN_DI_NAME(n) const char n[] = #n
VORN_DI_NAME(ATTR_NAME_INTERFACE);
VORN_DI_NAME(ATTR_NAME_DEVICE_NUMBER);
VORN_DI_NAME(ATTR_VALUE_INTERFACE_SATA_SSD);
VORN_DI_NAME(ATTR_VALUE_INTERFACE_SAS_SSD);
VORN_DI_NAME(ATTR_VALUE_INTERFACE_NVME_SSD);
VORN_DI_NAME(ATTR_VALUE_INTERFACE_NVME_SSD_4K);
// Connectors and ports.
VORN_DI_NAME(ATTR_NAME_PORT_MODE);
VORN_DI_NAME(ATTR_VALUE_PORT_MODE_VELDRA);
VORN_DI_NAME(ATTR_VALUE_PORT_MODE_HBA);
VORN_DI_NAME(ATTR_VALUE_PORT_MODE_MIXED);
VORN_DI_NAME(ATTR_VALUE_PORT_MODE_UNKNOWN);
VORN_DI_NAME(ATTR_NAME_PENDING_PORT_MODE);
VORN_DI_NAME(ATTR_VALUE_PENDING_PORT_MODE_HBA);
VORN_DI_NAME(ATTR_NAME_PORT_IS_BOOT_CONNECTOR);
VORN_DI_NAME(ATTR_NAME_PORT_CONNECTION_NUMBER);
VORN_DI_NAME(ATTR_VALUE_TYPE_PORT);
VORN_DI_NAME(ATTR_NAME_DRIVE_CONNECTOR_PHY0);
VORN_DI_NAME(ATTR_NAME_DRIVE_CONNECTOR_PHY1);
VORN_DI_NAME(ATTR_NAME_DRIVE_CONNECTOR_PHY2);
VORN_DI_NAME(ATTR_NAME_DRIVE_CONNECTOR_PHY3);
VORN_DI_NAME(ATTR_NAME_DRIVE_PORTS_MATCH);
VORN_DI_NAME(ATTR_NAME_DRIVE_ON_BOOT_CONNECTOR);
VORN_DI_NAME(ATTR_NAME_DRIVE_CONNECTOR_DUAL_DOMAIN);
VORN_DI_NAME(ATTR_NAME_DRIVE_TYPE);
VORN_DI_NAME(ATTR_VALUE_DRIVE_TYPE_HBA_MODE);
VORN_DI_NAME(ATTR_VALUE_DRIVE_TYPE_HBA_MODE_PENDING);
VORN_DI_NAME(ATTR_NAME_LONG_BOX_CONNECTOR_NAME_SUPPORTED);
VORN_DI_NAME(ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
VORN_DI_NAME(ATTR_NAME_PORT);
VORN_DI_NAME(ATTR_VALUE_PORT_UNKNOWN);
VORN_DI_NAME(ATTR_NAME_BOX);
VORN_DI_NAME(ATTR_VALUE_BOX_UNKNOWN);
VORN_DI_NAME(ATTR_NAME_BAY);
VORN_DI_NAME(ATTR_VALUE_BAY_UNKNOWN);
VORN_DI_NAME(ATTR_NAME_MULTI_PATH_SUPPORTED);
VORN_DI_NAME(ATTR_NAME_MULTI_DOMAIN_STATUS);
VORN_DI_NAME(ATTR_VALUE_MULTI_DOMAIN_STATUS_OK);
VORN_DI_NAME(ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE);
VORN_DI_NAME(ATTR_NAME_IS_PATH_ACTIVE);
VORN_DI_NAME(ATTR_NAME_MULTI_DOMAIN_PATHS);
VORN_DI_NAME(ATTR_NAME_MULTI_DOMAIN_PATH_ACTIVE_PATH);
VORN_DI_NAME(ATTR_NAME_MULTI_DOMAIN_PATH_TOTAL_PATHS);
VORN_DI_NAME(ATTR_NAME_MULTI_DOMAIN_PATH_0);
VORN_DI_NAME(ATTR_NAME_MULTI_DOMAIN_PATH_1);
VORN_DI_NAME(ATTR_NAME_MULTI_DOMAIN_PATH_2);
VORN_DI_NAME(ATTR_NAME_MULTI_DOMAIN_PATH_3);
VORN_DI_NAME(ATTR_NAME_BOOT_VOLUME_PRIMARY);
VORN_DI_NAME(ATTR_NAME_BOOT_VOLUME_SECONDARY);
VORN_DI_NAME(ATTR_NAME_DRIVE_UNIQUE_ID_LONG);
VORN_DI_NAME(ATTR_NAME_BOOT_TARGET);
VORN_DI_NAME(ATTR_VALUE_BOOT_TARGET_TRUE);
// Health, temperature and wear.
VORN_DI_NAME(ATTR_NAME_DRIVE_HEALTH_LOG_SUPPORT);
VORN_DI_NAME(ATTR_NAME_DRIVE_HEALTH_LOG_EXTENDED_SUPPORT);
VORN_DI_NAME(ATTR_NAME_GASGAUGE_SUPPORTED);
VORN_DI_NAME(ATTR_NAME_EXINFO_SUPPORTED);
VORN_DI_NAME(ATTR_NAME_EXINFO_LOG_FULL);
VORN_DI_NAME(ATTR_NAME_EXINFO_POWER_ON_HOURS);
VORN_DI_NAME(ATTR_NAME_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT);
VORN_DI_NAME(ATTR_NAME_EXINFO_SSD_UTILIZATION);
VORN_DI_NAME(ATTR_NAME_CURRENT_TEMPERATURE);
VORN_DI_NAME(ATTR_NAME_TEMPERATURE_THRESHOLD);
VORN_DI_NAME(ATTR_NAME_MAXIMUM_TEMPERATURE);
VORN_DI_NAME(ATTR_NAME_CONTROLLER_VENDOR_ID);
// Encryption and self-encrypting drive.
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_ENABLED);
VORN_DI_NAME(ATTR_VALUE_ENCRYPTION_ENABLED_TRUE);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_NEEDS_KEY);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_KEY);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_BAD_KEY);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_NVRAM_KEY);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_KEY_SAVE_PENDING);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_UNABLE_TO_DECRYPT_KEK);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_KEK_NOT_FOUND);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_KEK_NOT_RETRIEVED_FROM_ZEKRO_CONNECTION_ISSUE);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_ENCRYPTED_DRIVE);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_DRIVE_KEY_NAME);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_DATA_KEYS_VOLATILE);
VORN_DI_NAME(ATTR_NAME_ENCRYPTION_DATA_KEYS_VOLATILE_BACKUP);
VORN_DI_NAME(ATTR_NAME_SED_INFO_SUPPORTED);
VORN_DI_NAME(ATTR_NAME_DRIVE_SED_SECURITY_STATUS);
VORN_DI_NAME(ATTR_VALUE_DRIVE_SED_SECURITY_STATUS_LOCKED);
VORN_DI_NAME(ATTR_NAME_DRIVE_FEATURE_SED);
VORN_DI_NAME(ATTR_VALUE_DRIVE_FEATURE_SED_TRUE);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_IS_OFS);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_IS_OTHERWISE_OWNED);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_IS_MAKER_OWNED);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_IS_FOREIGN_OWNED);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_IS_OPAL);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_IS_ENTERPRISE);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_IS_INCOMPATIBLE);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_IS_DATA_LOCKED);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_FOREIGN_DRIVE_NEEDS_RESET_KEY);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_IS_LOCKED_OUT);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_USED_UNDER_REMOTE);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_FOREIGN_MASTER_KEY_IDENTIFIER);
VORN_DI_NAME(ATTR_NAME_DRIVE_MANAGED_SED_RESET_FOREIGN_MASTER_KEY_IDENTIFIER);
VORN_DI_NAME(ATTR_NAME_DRIVE_SED_QUAL);
VORN_DI_NAME(ATTR_VALUE_DRIVE_SED_QUAL_FAILED_LOCKING_ENABLED);
VORN_DI_NAME(ATTR_VALUE_DRIVE_SED_QUAL_FAILED_RANGE_LENGTH_SET);
VORN_DI_NAME(ATTR_VALUE_DRIVE_SED_QUAL_IN_PROGRESS);
// Authentication.
VORN_DI_NAME(ATTR_NAME_DRIVE_AUTHENTICATION_STATUS);
VORN_DI_NAME(ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_NOT_APPLICABLE_OK);
VORN_DI_NAME(ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_FAIL_RESULT0);
VORN_DI_NAME(ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_FAIL_RESULT1);
VORN_DI_NAME(ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_OK);
VORN_DI_NAME(ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_FAIL);
VORN_DI_NAME(ATTR_NAME_CARRIER_AUTHENTICATION_STATUS);
VORN_DI_NAME(ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_NOT_APPLICABLE_OK);
VORN_DI_NAME(ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_OK);
VORN_DI_NAME(ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_NO_COMMUNICATION);
VORN_DI_NAME(ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_FAIL);
VORN_DI_NAME(ATTR_NAME_CARRIER_APPLICATION_VERSION);
VORN_DI_NAME(ATTR_NAME_CARRIER_BOOTLOADER_VERSION);
#undef VORN_DI_NAME
}  // namespace DI

// Identify-physical-drive offsets.
const unsigned int PDS_PHYSICAL_PORT = 112, PDS_PHYSICAL_BOX = 114, PDS_PHYSICAL_BAY = 115;
const unsigned int PDS_DEVICE_FLAGS = 103;
const unsigned int PDS_EXTRA_DEVICE_FLAGS = 1222;
const unsigned int PDS_PATH_PRESENT = 1736, PDS_PATH_FAILED = 1737, PDS_ACTIVE_PATH = 1738;
const unsigned int PDS_MULTI_PATH_PORT = 1739, PDS_MULTI_PATH_BOX = 1755;
const unsigned int PDS_CURRENT_TEMPERATURE = 1792, PDS_TEMPERATURE_THRESHOLD = 1793, PDS_MAXIMUM_TEMPERATURE = 1794;
const unsigned int PDS_POWER_ON_HOURS = 1858, PDS_PERCENT_ENDURANCE_USED = 1860;
const unsigned int PDS_DRIVE_AUTHENTICATION = 1862, PDS_CARRIER_AUTHENTICATION = 1863;
const unsigned int PDS_CARRIER_APPLICATION_VERSION = 1864, PDS_CARRIER_BOOTLOADER_VERSION = 1865;
const unsigned int PDS_ENCRYPTION_FLAGS = 1867, PDS_ENCRYPTION_KEY_NAME = 1868, PDS_ENCRYPTION_KEY_NAME_WIDTH = 64;
const unsigned int PDS_MISC_DRIVE_FLAGS = 1932, PDS_DRIVE_ENCRYPTION_FLAGS = 1938;
const unsigned int PDS_CONNECTOR_MODE = 1946, PDS_CONNECTOR_INFO = 1947;
const unsigned int PDS_LONG_CONNECTOR_NAME = 1951, LONG_NAME_WIDTH = 8, PATH_COUNT = 8;
const unsigned int PDS_LONG_BOX_CONNECTOR_NAME = 2543;
const unsigned int PDS_DRIVE_FEATURE_FLAGS = 2554;

std::string flag(const char* name, bool set)
{
    // NAME -> VALUE_..._TRUE / _FALSE, the boolean convention of the names.
    const std::string text(name);
    return "ATTR_VALUE" + text.substr(9) + (set ? "_TRUE" : "_FALSE");
}

std::string decimal(unsigned int value) { return Conversion::toString(value); }

// A long connector name: up to its first zero byte, trimmed.
std::string longName(const ReplyReader& reply, unsigned int offset)
{
    return Common::Trim(reply.text(offset, LONG_NAME_WIDTH));
}

std::string twoChars(const ReplyReader& reply, unsigned int offset) { return reply.text(offset, 2); }

bool deviceIsTrue(const Common::shared_ptr<Core::Device>& device, const char* name)
{
    return device && device->hasAttributeAndIsTrue(name);
}

}  // namespace

// 8. NVMe health logs: the controller reads both logs for the drive.
void ReadPhysicalDriveInfo::publishNVMeHealthLogs(Context& c)
{
    if (c.drive.getValueFor(DI::ATTR_NAME_INTERFACE).find("NVME") == std::string::npos)
        return;
    const ReplyReader reply(c.reply);
    bool health = false, extended = false;
    if (reply.u8(PDS_DEVICE_FLAGS) & 0x01) {
        const unsigned int misc = reply.u32(PDS_MISC_DRIVE_FLAGS);
        health = (misc >> 18) & 1;
        extended = (misc >> 19) & 1;
    }
    P(c.drive, DI::ATTR_NAME_DRIVE_HEALTH_LOG_SUPPORT, flag(DI::ATTR_NAME_DRIVE_HEALTH_LOG_SUPPORT, health));
    P(c.drive, DI::ATTR_NAME_DRIVE_HEALTH_LOG_EXTENDED_SUPPORT,
      flag(DI::ATTR_NAME_DRIVE_HEALTH_LOG_EXTENDED_SUPPORT, extended));
    const unsigned long number = std::strtoul(c.drive.getValueFor(DI::ATTR_NAME_DEVICE_NUMBER).c_str(), nullptr, 10);
    SensePhysicalDriveCommand<ReadNVMELogPagesTrait, false> command(static_cast<unsigned short>(number & 0xFFFF));
    Core::OperationReturn own(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    if (!DeviceCommandReturn::executeCommand(command, c.drive, own) || !command.m_buffer.get())
        return;
    if (health)
        PublishLogPage1(c.drive, command.m_buffer);
    if (extended)
        PublishLogPage2(c.drive, command.m_buffer);
}

namespace {

enum LogForm { U8, U16, U32, U64, HEX };
struct LogRow {
    const char* name;
    unsigned int offset;
    unsigned int width;
    LogForm form;
};

const LogRow kLogPage1[] = {
    {"ATTR_NAME_LOG1_CRITICAL_WARNING", 0, 1, U8},
    {"ATTR_NAME_LOG1_COMPOSITE_TEMP", 1, 2, U16},
    {"ATTR_NAME_LOG1_AVAILABLE_SPARE", 3, 1, U8},
    {"ATTR_NAME_LOG1_AVAILABLE_SPARE_THRESHOLD", 4, 1, U8},
    {"ATTR_NAME_LOG1_PERCENTAGE_USED", 5, 1, U8},
    {"ATTR_NAME_LOG1_ENDURANCE_GROUP_CRITICAL_WARNING", 6, 1, U8},
    {"ATTR_NAME_LOG1_DATA_UNITS_READ", 32, 16, HEX},
    {"ATTR_NAME_LOG1_DATA_UNITS_WRITTEN", 48, 16, HEX},
    {"ATTR_NAME_LOG1_HOST_READ_COMMANDS", 64, 16, HEX},
    {"ATTR_NAME_LOG1_HOST_WRITE_COMMANDS", 80, 16, HEX},
    {"ATTR_NAME_LOG1_CONTROLLER_BUSY_TIME", 96, 16, HEX},
    {"ATTR_NAME_LOG1_POWER_CYCLES", 112, 16, HEX},
    {"ATTR_NAME_LOG1_POWER_ON_HOURS", 128, 16, HEX},
    {"ATTR_NAME_LOG1_UNSAFE_SHUTDOWNS", 144, 16, HEX},
    {"ATTR_NAME_LOG1_DATA_INTEGRITY_ERRORS", 160, 16, HEX},
    {"ATTR_NAME_LOG1_ERROR_INFO_LOG_ENTRIES", 176, 16, HEX},
    {"ATTR_NAME_LOG1_WARNING_COMPOSITE_TEMP_TIME", 192, 4, U32},
    {"ATTR_NAME_LOG1_CRITICAL_COMPOSITE_TEMP_TIME", 196, 4, U32},
    {"ATTR_NAME_LOG1_TEMP_SENSOR_1", 200, 2, U16},
    {"ATTR_NAME_LOG1_TEMP_SENSOR_2", 202, 2, U16},
    {"ATTR_NAME_LOG1_TEMP_SENSOR_3", 204, 2, U16},
    {"ATTR_NAME_LOG1_TEMP_SENSOR_4", 206, 2, U16},
    {"ATTR_NAME_LOG1_TEMP_SENSOR_5", 208, 2, U16},
    {"ATTR_NAME_LOG1_TEMP_SENSOR_6", 210, 2, U16},
    {"ATTR_NAME_LOG1_TEMP_SENSOR_7", 212, 2, U16},
    {"ATTR_NAME_LOG1_TEMP_SENSOR_8", 214, 2, U16},
    {"ATTR_NAME_LOG1_TEMP1_TRANSITION_COUNT", 216, 4, U32},
    {"ATTR_NAME_LOG1_TEMP2_TRANSITION_COUNT", 220, 4, U32},
    {"ATTR_NAME_LOG1_TEMP1_TOTAL_TIME", 224, 4, U32},
    {"ATTR_NAME_LOG1_TEMP2_TOTAL_TIME", 228, 4, U32},
};

const LogRow kLogPage2[] = {
    {"ATTR_NAME_LOG2_PHYSICAL_MEDIA_UNITS_WRITTEN", 512, 16, HEX},
    {"ATTR_NAME_LOG2_PHYSICAL_MEDIA_UNITS_READ", 528, 16, HEX},
    {"ATTR_NAME_LOG2_BAD_USER_NAND_BLOCKS_RAW", 544, 4, U32},
    {"ATTR_NAME_LOG2_BAD_USER_NAND_BLOCKS_NORMALIZED", 548, 4, U32},
    {"ATTR_NAME_LOG2_BAD_SYSTEM_NAND_BLOCKS_RAW", 552, 4, U32},
    {"ATTR_NAME_LOG2_BAD_SYSTEM_NAND_BLOCKS_NORMALIZED", 556, 4, U32},
    {"ATTR_NAME_LOG2_XOR_RECOVERY_COUNT", 560, 8, U64},
    {"ATTR_NAME_LOG2_UNCORRECTABLE_READ_ERROR_COUNT", 568, 8, U64},
    {"ATTR_NAME_LOG2_SOFT_ECC_ERROR_COUNT", 576, 8, U64},
    {"ATTR_NAME_LOG2_END_TO_END_CORRECTION_COUNT_DETECTED", 584, 4, U32},
    {"ATTR_NAME_LOG2_END_TO_END_CORRECTION_COUNT_CORRECTED", 588, 4, U32},
    {"ATTR_NAME_LOG2_SYSTEM_DATA_PERCENT_USED", 592, 1, U8},
    {"ATTR_NAME_LOG2_REFRESH_COUNT", 593, 7, HEX},
    {"ATTR_NAME_LOG2_USER_DATA_ERASE_COUNT_MAX", 600, 4, U32},
    {"ATTR_NAME_LOG2_USER_DATA_ERASE_COUNT_MIN", 604, 4, U32},
    {"ATTR_NAME_LOG2_THERMAL_THROTTLING_STATUS", 608, 1, U8},
    {"ATTR_NAME_LOG2_THERMAL_THROTTLING_EVENTS", 609, 1, U8},
    {"ATTR_NAME_LOG2_DSSD_ERRATA_VERSION", 610, 1, U8},
    {"ATTR_NAME_LOG2_DSSD_POINT_VERSION", 611, 2, U16},
    {"ATTR_NAME_LOG2_DSSD_MINOR_VERSION", 613, 2, U16},
    {"ATTR_NAME_LOG2_DSSD_MAJOR_VERSION", 615, 1, U8},
    {"ATTR_NAME_LOG2_PCIE_CORRECTABLE_ERROR_COUNT", 616, 8, U64},
    {"ATTR_NAME_LOG2_INCOMPLETE_SHUTDOWNS", 624, 4, U32},
    {"ATTR_NAME_LOG2_PERCENT_FREE_BLOCKS", 632, 1, U8},
    {"ATTR_NAME_LOG2_CAPACITOR_HEALTH", 640, 2, U16},
    {"ATTR_NAME_LOG2_NVME_ERRATA_VERSION", 642, 1, U8},
    {"ATTR_NAME_LOG2_UNALIGNED_IO_COUNT", 648, 8, U64},
    {"ATTR_NAME_LOG2_SECURITY_VERSION_NUMBER", 656, 8, U64},
    {"ATTR_NAME_LOG2_TOTAL_NAMESPACE_UTILIZATION", 664, 8, U64},
    {"ATTR_NAME_LOG2_PLP_START_COUNT", 672, 16, HEX},
    {"ATTR_NAME_LOG2_ENDURANCE_ESTIMATE", 688, 16, HEX},
    {"ATTR_NAME_LOG2_PCI_LINK_RETRAINING_COUNT", 704, 8, U64},
    {"ATTR_NAME_LOG2_POWER_STATE_CHANGE_COUNT", 712, 8, U64},
    {"ATTR_NAME_LOG2_LOG_PAGE_VERSION", 1006, 2, U16},
    {"ATTR_NAME_LOG2_LOG_PAGE_GUID", 1008, 16, HEX},
};

template <std::size_t N>
void publishLogRows(Schema::PhysicalDrive& drive, const Common::copy_ptr<_NVME_LOG_PAGE>& page, const LogRow (&rows)[N])
{
    const ReplyReader reply(page);
    for (const LogRow& row : rows) {
        Core::AttributeValue value;
        switch (row.form) {
        case U8: value = Core::AttributeValue(static_cast<unsigned char>(reply.u8(row.offset))); break;
        case U16: value = Core::AttributeValue(static_cast<unsigned short>(reply.u16(row.offset))); break;
        case U32: value = Core::AttributeValue(static_cast<unsigned int>(reply.u32(row.offset))); break;
        case U64: value = Core::AttributeValue(static_cast<unsigned long long>(reply.u64(row.offset))); break;
        case HEX: {
            unsigned char bytes[16] = {0};
            for (unsigned int i = 0; i < row.width && i < sizeof bytes; ++i)
                bytes[i] = reply.u8(row.offset + i);
            value = Core::AttributeValue(Conversion::arrayToStringR(bytes, row.width, ""));
            break;
        }
        }
        Core::AttributePublisher::Publish(drive, Core::Attribute(row.name, value), false);
    }
}

}  // namespace

void ReadPhysicalDriveInfo::PublishLogPage1(Schema::PhysicalDrive& drive, Common::copy_ptr<_NVME_LOG_PAGE> page)
{
    publishLogRows(drive, page, kLogPage1);
}

void ReadPhysicalDriveInfo::PublishLogPage2(Schema::PhysicalDrive& drive, Common::copy_ptr<_NVME_LOG_PAGE> page)
{
    publishLogRows(drive, page, kLogPage2);
}

// 9. Drive and carrier authentication.
void ReadPhysicalDriveInfo::publishAuthentication(Context& c)
{
    if (controllerText(c.controller, AC::ATTR_NAME_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT) !=
        AC::ATTR_VALUE_DRIVE_AND_CARRIER_AUTHENTICATION_SUPPORT_TRUE)
        return;
    const ReplyReader reply(c.reply);
    const unsigned char drive = reply.u8(PDS_DRIVE_AUTHENTICATION);
    const unsigned char carrier = reply.u8(PDS_CARRIER_AUTHENTICATION);
    if (carrier == 0) {
        P(c.drive, DI::ATTR_NAME_CARRIER_AUTHENTICATION_STATUS, DI::ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_NOT_APPLICABLE_OK);
        P(c.drive, DI::ATTR_NAME_DRIVE_AUTHENTICATION_STATUS, DI::ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_NOT_APPLICABLE_OK);
    } else {
        P(c.drive, DI::ATTR_NAME_DRIVE_AUTHENTICATION_STATUS,
          drive == 0x00   ? DI::ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_FAIL_RESULT0
          : drive == 0x01 ? DI::ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_FAIL_RESULT1
          : drive == 0x80 ? DI::ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_OK
                          : DI::ATTR_VALUE_DRIVE_AUTHENTICATION_STATUS_FAIL);
        P(c.drive, DI::ATTR_NAME_CARRIER_AUTHENTICATION_STATUS,
          carrier == 0x01   ? DI::ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_OK
          : carrier == 0x02 ? DI::ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_NO_COMMUNICATION
                            : DI::ATTR_VALUE_CARRIER_AUTHENTICATION_STATUS_FAIL);
    }
    P(c.drive, DI::ATTR_NAME_CARRIER_APPLICATION_VERSION, decimal(reply.u8(PDS_CARRIER_APPLICATION_VERSION)));
    P(c.drive, DI::ATTR_NAME_CARRIER_BOOTLOADER_VERSION, decimal(reply.u8(PDS_CARRIER_BOOTLOADER_VERSION)));
}

// 10. SSD wear: the controller's gas gauge, else the drive's own logs.
void ReadPhysicalDriveInfo::publishSSDWear(Context& c)
{
    const std::string& interface = c.interfaceText;
    const ReplyReader reply(c.reply);
    if (deviceIsTrue(c.controller, DI::ATTR_NAME_GASGAUGE_SUPPORTED)) {
        if (interface != DI::ATTR_VALUE_INTERFACE_SATA_SSD && interface != DI::ATTR_VALUE_INTERFACE_SAS_SSD &&
            interface != DI::ATTR_VALUE_INTERFACE_NVME_SSD && interface != DI::ATTR_VALUE_INTERFACE_NVME_SSD_4K)
            return;
        const unsigned int extra = reply.u16(PDS_EXTRA_DEVICE_FLAGS);
        const bool present = (extra >> 10) & 1;
        P(c.drive, DI::ATTR_NAME_EXINFO_SUPPORTED, flag(DI::ATTR_NAME_EXINFO_SUPPORTED, present));
        if (!present)
            return;
        const unsigned int endurance = reply.u16(PDS_PERCENT_ENDURANCE_USED);
        const bool full = (endurance >> 15) & 1;
        P(c.drive, DI::ATTR_NAME_EXINFO_LOG_FULL, flag(DI::ATTR_NAME_EXINFO_LOG_FULL, full));
        const unsigned int hours = reply.u16(PDS_POWER_ON_HOURS);
        P(c.drive, DI::ATTR_NAME_EXINFO_POWER_ON_HOURS, decimal(hours));
        const bool trip = (extra >> 9) & 1;
        P(c.drive, DI::ATTR_NAME_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT,
          flag(DI::ATTR_NAME_EXINFO_HAS_SMART_TRIP_SSD_WEAROUT, trip));
        double used = 0.0;
        if (!full) {
            used = endurance / 100.0;
            char text[64];
            std::snprintf(text, sizeof text, "%f", used);
            P(c.drive, DI::ATTR_NAME_EXINFO_SSD_UTILIZATION, std::string(text));
        }
        if (!trip)
            ReadExtendedInfo::PublishWearoutValues(used, hours, c.drive);
        return;
    }
    if (interface == DI::ATTR_VALUE_INTERFACE_SAS_SSD) {
        double used = 0.0;
        unsigned int hours = 0;
        _SSMLOG_PAGE_11 media;
        std::memset(&media, 0, sizeof media);
        ReadSSMLogPage readMedia(media);
        if (readMedia(static_cast<SCSIDevice&>(c.drive))) {
            used = media.percentageUsedEnduranceIndicator;
            char text[64];
            std::snprintf(text, sizeof text, "%f", used);
            P(c.drive, DI::ATTR_NAME_EXINFO_SSD_UTILIZATION, std::string(text));
        }
        _PDLOG_PAGE_15 scan;
        std::memset(&scan, 0, sizeof scan);
        ReadPDLogPage readScan(scan);
        if (readScan(static_cast<SCSIDevice&>(c.drive))) {
            // Whole hours in 32 bits: no wrap after 65535 hours.
            hours = static_cast<unsigned int>(scan.accumulatedPowerOnMinutes / 60.0);
            P(c.drive, DI::ATTR_NAME_EXINFO_POWER_ON_HOURS, decimal(hours));
        }
        if (used != 0.0 || hours != 0)
            ReadExtendedInfo::PublishWearoutValues(used, hours, c.drive);
    } else if (interface == DI::ATTR_VALUE_INTERFACE_SATA_SSD) {
        bool hoursRead = false, usageRead = false;
        ATADevice& ata = c.drive;
        const unsigned int hours = ReadExtendedInfo::ReadStandardPagePowerOnHours(ata, hoursRead);
        const double used = ReadExtendedInfo::ReadStandardPageUsage(ata, usageRead);
        // The computation needs both statistics actually read.
        if (hoursRead && usageRead && (used != 0.0 || hours != 0))
            ReadExtendedInfo::PublishWearoutValues(used, hours, c.drive);
    }
}

// 11. Controller encryption.
void ReadPhysicalDriveInfo::publishControllerEncryption(Context& c)
{
    if (controllerText(c.controller, DI::ATTR_NAME_ENCRYPTION_ENABLED) != DI::ATTR_VALUE_ENCRYPTION_ENABLED_TRUE)
        return;
    static const char* const removed[] = {DI::ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_NEEDS_KEY,
                                          DI::ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_KEY,
                                          DI::ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_BAD_KEY,
                                          DI::ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_NVRAM_KEY,
                                          DI::ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_KEY_SAVE_PENDING,
                                          DI::ATTR_NAME_ENCRYPTION_UNABLE_TO_DECRYPT_KEK,
                                          DI::ATTR_NAME_ENCRYPTION_KEK_NOT_FOUND,
                                          DI::ATTR_NAME_ENCRYPTION_KEK_NOT_RETRIEVED_FROM_ZEKRO_CONNECTION_ISSUE};
    for (const char* name : removed)
        RM(c.drive, name);
    const ReplyReader reply(c.reply);
    const unsigned char faults = reply.u8(PDS_ENCRYPTION_FLAGS);
    const bool encrypted = (reply.u32(PDS_MISC_DRIVE_FLAGS) >> 1) & 1;
    if (faults != 0 && encrypted) {
        static const struct {
            unsigned int bit;
            const char* name;
        } faultBits[] = {{2, DI::ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_HAS_BAD_KEY},
                         {4, DI::ATTR_NAME_ENCRYPTION_ENABLED_DRIVE_KEY_SAVE_PENDING},
                         {5, DI::ATTR_NAME_ENCRYPTION_UNABLE_TO_DECRYPT_KEK},
                         {6, DI::ATTR_NAME_ENCRYPTION_KEK_NOT_FOUND},
                         {7, DI::ATTR_NAME_ENCRYPTION_KEK_NOT_RETRIEVED_FROM_ZEKRO_CONNECTION_ISSUE}};
        for (const auto& f : faultBits)
            if ((faults >> f.bit) & 1)
                P(c.drive, f.name, flag(f.name, true));
    }
    P(c.drive, DI::ATTR_NAME_ENCRYPTION_ENCRYPTED_DRIVE, flag(DI::ATTR_NAME_ENCRYPTION_ENCRYPTED_DRIVE, encrypted));
    if (encrypted)
        P(c.drive, DI::ATTR_NAME_ENCRYPTION_DRIVE_KEY_NAME,
          Common::Trim(reply.text(PDS_ENCRYPTION_KEY_NAME, PDS_ENCRYPTION_KEY_NAME_WIDTH)));
    const unsigned int keys = reply.u16(PDS_DRIVE_ENCRYPTION_FLAGS);
    P(c.drive, DI::ATTR_NAME_ENCRYPTION_DATA_KEYS_VOLATILE,
      flag(DI::ATTR_NAME_ENCRYPTION_DATA_KEYS_VOLATILE, (keys >> 3) & 1));
    R(c.drive, DI::ATTR_NAME_ENCRYPTION_DATA_KEYS_VOLATILE_BACKUP,
      flag(DI::ATTR_NAME_ENCRYPTION_DATA_KEYS_VOLATILE_BACKUP, (keys >> 4) & 1));
}

// 15. Connectors and port mode.
void ReadPhysicalDriveInfo::publishConnectorsAndPortMode(Context& c)
{
    if (controllerText(c.controller, AC::ATTR_NAME_HBA_MIXED_MODE_SUPPORTED) != AC::ATTR_VALUE_HBA_MIXED_MODE_SUPPORTED_TRUE)
        return;
    static const char* const sMode[4] = {DI::ATTR_VALUE_PORT_MODE_VELDRA, DI::ATTR_VALUE_PORT_MODE_HBA,
                                         DI::ATTR_VALUE_PORT_MODE_MIXED, DI::ATTR_VALUE_PORT_MODE_UNKNOWN};
    const ReplyReader reply(c.reply);
    const unsigned char raw = reply.u8(PDS_CONNECTOR_MODE);
    const unsigned int m = raw >= 3 ? 3 : raw;
    P(c.drive, DI::ATTR_NAME_PORT_MODE, std::string(sMode[m]));
    static const char* const phys[4] = {DI::ATTR_NAME_DRIVE_CONNECTOR_PHY0, DI::ATTR_NAME_DRIVE_CONNECTOR_PHY1,
                                        DI::ATTR_NAME_DRIVE_CONNECTOR_PHY2, DI::ATTR_NAME_DRIVE_CONNECTOR_PHY3};
    for (unsigned int i = 0; i < 4; ++i)
        P(c.drive, phys[i], Core::AttributeValue(static_cast<unsigned char>(reply.u8(PDS_CONNECTOR_INFO + i))));
    bool match = true, hba = false, pending = false, boot = false;
    unsigned int count = 0;
    for (unsigned int i = 0; i < 4; ++i) {
        const unsigned char connector = reply.u8(PDS_CONNECTOR_INFO + i);
        if (connector == 0xFF)
            continue;
        ++count;
        if (!c.controller)
            continue;
        Core::DeviceFinder finder(c.controller);
        finder.AddAttribute(Core::Attribute(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                            Core::AttributeValue(std::string(DI::ATTR_VALUE_TYPE_PORT))));
        finder.AddAttribute(Core::Attribute(DI::ATTR_NAME_PORT_CONNECTION_NUMBER, Core::AttributeValue(decimal(connector))));
        Common::shared_ptr<Core::Device> port = finder.find(Core::DeviceFinder::DIRECTION_DOWN);
        if (!port)
            continue;
        const std::string mode = port->getValueFor(DI::ATTR_NAME_PORT_MODE);
        if (m != 3 && mode != sMode[m])
            match = false;
        if (mode == DI::ATTR_VALUE_PORT_MODE_HBA)
            hba = true;
        if (port->getValueFor(DI::ATTR_NAME_PENDING_PORT_MODE) == DI::ATTR_VALUE_PENDING_PORT_MODE_HBA)
            pending = true;
        if (port->hasAttributeAndIsTrue(DI::ATTR_NAME_PORT_IS_BOOT_CONNECTOR))
            boot = true;
    }
    P(c.drive, DI::ATTR_NAME_DRIVE_PORTS_MATCH, flag(DI::ATTR_NAME_DRIVE_PORTS_MATCH, match));
    if (hba)
        P(c.drive, DI::ATTR_NAME_DRIVE_TYPE, std::string(DI::ATTR_VALUE_DRIVE_TYPE_HBA_MODE));
    else if (pending)
        P(c.drive, DI::ATTR_NAME_DRIVE_TYPE, std::string(DI::ATTR_VALUE_DRIVE_TYPE_HBA_MODE_PENDING));
    P(c.drive, DI::ATTR_NAME_DRIVE_ON_BOOT_CONNECTOR, flag(DI::ATTR_NAME_DRIVE_ON_BOOT_CONNECTOR, boot));
    P(c.drive, DI::ATTR_NAME_DRIVE_CONNECTOR_DUAL_DOMAIN, flag(DI::ATTR_NAME_DRIVE_CONNECTOR_DUAL_DOMAIN, count >= 2));
}

// 17. Port, box and bay. An active path number outside the eight long
// names takes the short port name.
void ReadPhysicalDriveInfo::publishPortBoxAndBay(Context& c)
{
    const ReplyReader reply(c.reply);
    std::string port;
    const unsigned char active = reply.u8(PDS_ACTIVE_PATH);
    if (deviceIsTrue(c.storageSystem, DI::ATTR_NAME_LONG_BOX_CONNECTOR_NAME_SUPPORTED))
        port = longName(reply, PDS_LONG_BOX_CONNECTOR_NAME);
    else if (deviceIsTrue(c.storageSystem, DI::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED) && active < PATH_COUNT)
        port = longName(reply, PDS_LONG_CONNECTOR_NAME + LONG_NAME_WIDTH * active);
    if (port.empty()) {
        const std::string raw = reply.raw(PDS_PHYSICAL_PORT, 2);
        port = raw.size() == 2 ? raw : std::string();
    }
    P(c.drive, DI::ATTR_NAME_PORT, port == "??" ? std::string(DI::ATTR_VALUE_PORT_UNKNOWN) : port);
    const unsigned char box = reply.u8(PDS_PHYSICAL_BOX), bay = reply.u8(PDS_PHYSICAL_BAY);
    P(c.drive, DI::ATTR_NAME_BOX, box == 0xFF ? std::string(DI::ATTR_VALUE_BOX_UNKNOWN) : decimal(box));
    P(c.drive, DI::ATTR_NAME_BAY, bay == 0xFF ? std::string(DI::ATTR_VALUE_BAY_UNKNOWN) : decimal(bay));
}

// 19. Redundant paths: the active path first, then the others in order.
void ReadPhysicalDriveInfo::publishRedundantPaths(Context& c)
{
    if (!deviceIsTrue(c.pathController, DI::ATTR_NAME_MULTI_PATH_SUPPORTED))
        return;
    const ReplyReader reply(c.reply);
    const unsigned char present = reply.u8(PDS_PATH_PRESENT), failed = reply.u8(PDS_PATH_FAILED);
    const unsigned char active = reply.u8(PDS_ACTIVE_PATH);
    const unsigned char bay = reply.u8(PDS_PHYSICAL_BAY);
    const bool longNames = deviceIsTrue(c.storageSystem, DI::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
    Core::AttributeValueList activePaths, others;
    unsigned int total = 0;
    for (unsigned int i = 0; i < PATH_COUNT; ++i) {
        if (!(((present | failed) >> i) & 1))
            continue;
        ++total;
        const std::string name = longNames ? longName(reply, PDS_LONG_CONNECTOR_NAME + LONG_NAME_WIDTH * i)
                                           : Common::Trim(twoChars(reply, PDS_MULTI_PATH_PORT + 2 * i));
        Core::AttributeValueMap path;
        path[DI::ATTR_NAME_PORT] = Core::AttributeValue(name);
        path[DI::ATTR_NAME_BOX] = Core::AttributeValue(decimal(reply.u8(PDS_MULTI_PATH_BOX + i)));
        path[DI::ATTR_NAME_BAY] = Core::AttributeValue(decimal(bay));
        path[DI::ATTR_NAME_MULTI_DOMAIN_STATUS] =
            Core::AttributeValue(std::string((failed >> i) & 1 ? DI::ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE
                                                               : DI::ATTR_VALUE_MULTI_DOMAIN_STATUS_OK));
        path[DI::ATTR_NAME_IS_PATH_ACTIVE] = Core::AttributeValue(flag(DI::ATTR_NAME_IS_PATH_ACTIVE, i == active));
        (i == active ? activePaths : others).push_back(Core::AttributeValue(path));
    }
    for (Core::AttributeValueList::const_iterator it = others.begin(); it != others.end(); ++it)
        activePaths.push_back(*it);
    P(c.drive, DI::ATTR_NAME_MULTI_DOMAIN_PATHS, Core::AttributeValue(activePaths));
    P(c.drive, DI::ATTR_NAME_MULTI_DOMAIN_PATH_ACTIVE_PATH, Core::AttributeValue(active));
    P(c.drive, DI::ATTR_NAME_MULTI_DOMAIN_PATH_TOTAL_PATHS, Core::AttributeValue(static_cast<unsigned char>(total)));
    static const char* const pathNames[4] = {DI::ATTR_NAME_MULTI_DOMAIN_PATH_0, DI::ATTR_NAME_MULTI_DOMAIN_PATH_1,
                                             DI::ATTR_NAME_MULTI_DOMAIN_PATH_2, DI::ATTR_NAME_MULTI_DOMAIN_PATH_3};
    for (unsigned int k = 0; k < 4; ++k)
        if ((present >> k) & 1)
            P(c.drive, pathNames[k],
              twoChars(reply, PDS_MULTI_PATH_PORT + 2 * k) + ":" + decimal(reply.u8(PDS_MULTI_PATH_BOX + k)) + ":" +
                  decimal(bay));
}

// 20.7. Redundant-path summary.
void ReadPhysicalDriveInfo::publishPathSummary(Context& c)
{
    const ReplyReader reply(c.reply);
    if (reply.u8(PDS_PATH_PRESENT) == 0)
        return;
    R(c.drive, DI::ATTR_NAME_MULTI_DOMAIN_STATUS,
      std::string(reply.u8(PDS_PATH_FAILED) ? DI::ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE
                                            : DI::ATTR_VALUE_MULTI_DOMAIN_STATUS_OK));
}

// 20.9. Temperatures, as the controller reports them.
void ReadPhysicalDriveInfo::publishTemperatures(Context& c)
{
    const ReplyReader reply(c.reply);
    const unsigned long long size = reply.size();
    const unsigned char current = reply.u8(PDS_CURRENT_TEMPERATURE);
    if (size > PDS_CURRENT_TEMPERATURE && current >= 1 && current <= 254)
        R(c.drive, DI::ATTR_NAME_CURRENT_TEMPERATURE, Core::AttributeValue(current));
    const unsigned char threshold = reply.u8(PDS_TEMPERATURE_THRESHOLD);
    if (size > PDS_TEMPERATURE_THRESHOLD && threshold != 0)
        R(c.drive, DI::ATTR_NAME_TEMPERATURE_THRESHOLD, Core::AttributeValue(threshold));
    const unsigned char maximum = reply.u8(PDS_MAXIMUM_TEMPERATURE);
    if (size > PDS_MAXIMUM_TEMPERATURE && controllerText(c.controller, DI::ATTR_NAME_CONTROLLER_VENDOR_ID) != "Cisco" &&
        maximum != 0)
        R(c.drive, DI::ATTR_NAME_MAXIMUM_TEMPERATURE, Core::AttributeValue(maximum));
}

// 21. Boot target.
void ReadPhysicalDriveInfo::publishBootTarget(Context& c)
{
    if (!c.controller || !c.controller->hasAttribute(DI::ATTR_NAME_BOOT_VOLUME_PRIMARY) ||
        !c.drive.hasAttribute(DI::ATTR_NAME_DRIVE_UNIQUE_ID_LONG))
        return;
    const std::string id = c.drive.getValueFor(DI::ATTR_NAME_DRIVE_UNIQUE_ID_LONG);
    if (id == c.controller->getValueFor(DI::ATTR_NAME_BOOT_VOLUME_PRIMARY) ||
        id == c.controller->getValueFor(DI::ATTR_NAME_BOOT_VOLUME_SECONDARY))
        P(c.drive, DI::ATTR_NAME_BOOT_TARGET, std::string(DI::ATTR_VALUE_BOOT_TARGET_TRUE));
}

// 22. Self-encrypting drive.
void ReadPhysicalDriveInfo::publishSelfEncryptingDrive(Context& c)
{
    RM(c.drive, DI::ATTR_NAME_DRIVE_SED_SECURITY_STATUS);
    RM(c.drive, DI::ATTR_NAME_DRIVE_FEATURE_SED);
    const unsigned int f = ReplyReader(c.reply).u32(PDS_DRIVE_FEATURE_FLAGS);
    if (!deviceIsTrue(c.controller, DI::ATTR_NAME_SED_INFO_SUPPORTED) || !(f & 1))
        return;
    P(c.drive, DI::ATTR_NAME_DRIVE_FEATURE_SED, std::string(DI::ATTR_VALUE_DRIVE_FEATURE_SED_TRUE));
    if ((f >> 5) & 1)
        P(c.drive, DI::ATTR_NAME_DRIVE_SED_SECURITY_STATUS, std::string(DI::ATTR_VALUE_DRIVE_SED_SECURITY_STATUS_LOCKED));
    const bool needsResetKey = ((f >> 12) & 1) && ((f >> 16) & 1);
    static const struct {
        const char* name;
        unsigned int bit;
    } flags[] = {{DI::ATTR_NAME_DRIVE_MANAGED_SED_IS_OFS, 9},
                 {DI::ATTR_NAME_DRIVE_MANAGED_SED_IS_OTHERWISE_OWNED, 10},
                 {DI::ATTR_NAME_DRIVE_MANAGED_SED_IS_MAKER_OWNED, 11},
                 {DI::ATTR_NAME_DRIVE_MANAGED_SED_IS_FOREIGN_OWNED, 12},
                 {DI::ATTR_NAME_DRIVE_MANAGED_SED_IS_OPAL, 13},
                 {DI::ATTR_NAME_DRIVE_MANAGED_SED_IS_ENTERPRISE, 14},
                 {DI::ATTR_NAME_DRIVE_MANAGED_SED_IS_INCOMPATIBLE, 15},
                 {DI::ATTR_NAME_DRIVE_MANAGED_SED_IS_DATA_LOCKED, 19},
                 {DI::ATTR_NAME_DRIVE_MANAGED_SED_FOREIGN_DRIVE_NEEDS_RESET_KEY, 32},
                 {DI::ATTR_NAME_DRIVE_MANAGED_SED_IS_LOCKED_OUT, 17},
                 {DI::ATTR_NAME_DRIVE_MANAGED_SED_USED_UNDER_REMOTE, 18}};
    for (const auto& row : flags)
        P(c.drive, row.name, flag(row.name, row.bit == 32 ? needsResetKey : ((f >> row.bit) & 1) != 0));
    if (!((f >> 12) & 1))
        return;
    RM(c.drive, DI::ATTR_NAME_DRIVE_MANAGED_SED_FOREIGN_MASTER_KEY_IDENTIFIER);
    RM(c.drive, DI::ATTR_NAME_DRIVE_MANAGED_SED_RESET_FOREIGN_MASTER_KEY_IDENTIFIER);
    // The command carries only the low byte of the drive number: a higher
    // number would name another drive.
    if (c.number > 0xFF)
        return;
    Core::OperationReturn own(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    if ((f >> 18) & 1) {
        SenseManagedSEDForeignKeyIdentifierExtended command(c.number);
        if (!DeviceCommandReturn::executeCommand(command, c.drive, own) || !command.m_buffer.get())
            return;
        const ReplyReader reply(command.m_buffer);
        // Each identifier is cut to the 256 bytes of its field.
        const unsigned int keySize = std::min(reply.u32(0), 256u);
        P(c.drive, DI::ATTR_NAME_DRIVE_MANAGED_SED_FOREIGN_MASTER_KEY_IDENTIFIER,
          Conversion::arrayToString(reinterpret_cast<const unsigned char*>(reply.raw(8, keySize).data()),
                                    reply.raw(8, keySize).size(), ""));
        if (needsResetKey) {
            const unsigned int resetSize = std::min(reply.u32(4), 256u);
            const std::string bytes = reply.raw(264, resetSize);
            P(c.drive, DI::ATTR_NAME_DRIVE_MANAGED_SED_RESET_FOREIGN_MASTER_KEY_IDENTIFIER,
              Conversion::arrayToString(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), ""));
        }
    } else {
        SenseManagedSEDForeignKeyIdentifier command(c.number);
        if (!DeviceCommandReturn::executeCommand(command, c.drive, own) || !command.m_buffer.get())
            return;
        const ReplyReader reply(command.m_buffer);
        P(c.drive, DI::ATTR_NAME_DRIVE_MANAGED_SED_FOREIGN_MASTER_KEY_IDENTIFIER, reply.text(0, 32));
        if (needsResetKey)
            P(c.drive, DI::ATTR_NAME_DRIVE_MANAGED_SED_RESET_FOREIGN_MASTER_KEY_IDENTIFIER, reply.text(32, 32));
    }
}

// 23. Self-encrypting-drive qualification, whatever the controller supports.
void ReadPhysicalDriveInfo::publishSelfEncryptingDriveQualification(Context& c)
{
    RM(c.drive, DI::ATTR_NAME_DRIVE_SED_QUAL);
    const unsigned int f = ReplyReader(c.reply).u32(PDS_DRIVE_FEATURE_FLAGS);
    if ((f >> 6) & 1)
        P(c.drive, DI::ATTR_NAME_DRIVE_SED_QUAL, std::string(DI::ATTR_VALUE_DRIVE_SED_QUAL_FAILED_LOCKING_ENABLED));
    else if ((f >> 7) & 1)
        P(c.drive, DI::ATTR_NAME_DRIVE_SED_QUAL, std::string(DI::ATTR_VALUE_DRIVE_SED_QUAL_FAILED_RANGE_LENGTH_SET));
    else if ((f >> 8) & 1)
        P(c.drive, DI::ATTR_NAME_DRIVE_SED_QUAL, std::string(DI::ATTR_VALUE_DRIVE_SED_QUAL_IN_PROGRESS));
}

}  // namespace Operations
