#include "readstorageenclosureinfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "attributevalue.h"
#include "bufferlayouts.h"
#include "discoveryhelpers.h"
#include "storageenclosure.h"
#include "device.h"
#include "map.h"
#include "pair.h"
#include "seputils.h"

namespace Operations {

namespace {

const char* const ATTR_NAME_PRODUCT_ID = "ATTR_NAME_PRODUCT_ID";
const char* const ATTR_NAME_MARKETING_NAME = "ATTR_NAME_MARKETING_NAME";
const char* const DEFAULT_MARKETING_NAME = "Storage Enclosure";

Common::map<std::string, std::string> s_EnclosureMarketingNames;

void fillMarketingNames()
{
    // Keys are the whole 16-character product id field; one row has no
    // trailing blanks.
    static const char* const rows[][2] = {
        {"ENCPROD-15      ", "ENCMODEL-01"},
        {"ENCPROD-16      ", "ENCMODEL-02"},
        {"ENCPROD-17      ", "ENCMODEL-03"},
        {"ENCPROD-18      ", "ENCMODEL-04"},
        {"ENCPROD-19      ", "ENCMODEL-05"},
        {"ENCPROD-09      ", "ENCMODEL-06"},
        {"ENCPROD-20      ", "ENCMODEL-07"},
        {"ENCPROD-21      ", "ENCMODEL-08"},
        {"ENCPROD-22      ", "ENCMODEL-07"},
        {"ENCPROD-23      ", "ENCMODEL-08"},
        {"ENCPROD-24      ", "ENCMODEL-09"},
        {"ENCPROD-06      ", "ENCMODEL-10"},
        {"ENCPROD-25      ", "ENCMODEL-11"},
        {"ENCPROD-08      ", "ENCMODEL-12"},
        {"ENCPROD-26", "ENCMODEL-13"},
        {"ENCPROD-27      ", "ENCMODEL-14"},
        {"ENCPROD-28      ", "ENCMODEL-15"},
        {"ENCPROD-29      ", "ENCMODEL-16"},
        {"ENCPROD-01      ", "ENCMODEL-17"},
        {"ENCPROD-30      ", "ENCMODEL-18"},
    };
    for (const auto& row : rows)
        s_EnclosureMarketingNames[row[0]] = row[1];
}

}  // namespace

void ReadStorageEnclosureInfo::publishMarketingName(Common::shared_ptr<Core::Device> enclosure)
{
    if (s_EnclosureMarketingNames.empty())
        fillMarketingNames();
    std::string name = DEFAULT_MARKETING_NAME;
    if (enclosure->hasAttribute(ATTR_NAME_PRODUCT_ID)) {
        Common::map<std::string, std::string>::const_iterator found =
            s_EnclosureMarketingNames.find(enclosure->getValueFor(ATTR_NAME_PRODUCT_ID));
        if (found == s_EnclosureMarketingNames.end())
            found = s_EnclosureMarketingNames.find(SepUtils::getProductId(enclosure));
        if (found != s_EnclosureMarketingNames.end())
            name = found->second;
    }
    enclosure->Receive(
        Common::pair<std::string, Core::AttributeValue>(ATTR_NAME_MARKETING_NAME, Core::AttributeValue(name)));
}

namespace {

// Offsets in the sense-bus-parameters reply.
const unsigned int SEP_COUNT = 324;
const unsigned int SEP_TYPES = 325;
const unsigned int MAX_SEP_TYPES = 16;
const unsigned int KOVRITH_APPLICATION = 1190;
const unsigned int KOVRITH_BOOTLOADER = 1191;
const unsigned int KOVRITH_IN_BOOTLOADER = 1193;
const unsigned int KOVRITH_PRODUCT = 1194;
const unsigned int UBM_IMAGE_MAJOR = 1276;
const unsigned int UBM_IMAGE_MINOR = 1277;
const unsigned int UBM_VENDOR = 1278;
const unsigned int UBM_MANAGER_CODE = 1280;
const unsigned int UBM_PART = 1284;
const unsigned int UBM_PRODUCT = 1316;
const unsigned int UBM_CAPS = 1348;
const unsigned int REPLY_LENGTH = 1537;

void publishText(Core::Device& device, const char* name, const std::string& value)
{
    Core::AttributePublisher::Publish(
        device, Common::pair<std::string, Core::AttributeValue>(name, Core::AttributeValue(value)), false);
}

std::string cText(const unsigned char* bytes, std::size_t width)
{
    const unsigned char* end = std::find(bytes, bytes + width, 0);
    return std::string(reinterpret_cast<const char*>(bytes), end - bytes);
}

std::string decimal(unsigned long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%lu", value);
    return text;
}

unsigned int little(const unsigned char* bytes, unsigned int width)
{
    unsigned int value = 0;
    for (unsigned int i = width; i > 0; --i)
        value = (value << 8) | bytes[i - 1];
    return value;
}

const char* const BACKPLANE_TYPES[] = {
    "ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_NO_MANAGEMENT",      "ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_SGPIO",
    "ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_SGPIO_OVER_SMP",     "ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_SSP",
    "ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_I2C_QVN_KESTRUNE",   "ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_I2C_QVN_KOVRITH",
    "ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_I2C_UBM_BACKPLANE",  "ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_I2C_QVN_UBM_TYPE1",
    "ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_NOT_CONNECTED",      "ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_MIXED",
    "ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_VPP",                "ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_DIRECT_ATTACH",
};

const char* programmingCaps(unsigned char code)
{
    switch (code) {
    case 0: return "ATTR_VALUE_BACKPLANE_UBM_PROGRAMMING_CAPS_NOT_SUPPORTED";
    case 1: return "ATTR_VALUE_BACKPLANE_UBM_PROGRAMMING_CAPS_ONLINE_SUPPORTED";
    case 3: return "ATTR_VALUE_BACKPLANE_UBM_PROGRAMMING_CAPS_OFFLINE_SUPPORTED";
    case 4: return "ATTR_VALUE_BACKPLANE_UBM_PROGRAMMING_CAPS_VENDOR_SPECIFIC";
    default: return "ATTR_VALUE_BACKPLANE_UBM_PROGRAMMING_CAPS_UNKNOWN";
    }
}

}  // namespace

void ReadStorageEnclosureInfo::publishBackplaneInfo(Schema::StorageEnclosure& enclosure,
                                                    Common::copy_ptr<_SENSE_BUS_PARAMETERS> busParameters,
                                                    Common::shared_ptr<Core::Device> controller)
{
    unsigned char reply[REPLY_LENGTH];
    std::memset(reply, 0, sizeof reply);
    if (busParameters.get())
        std::memcpy(reply, busParameters.get(), std::min<std::size_t>(sizeof reply, sizeof(_SENSE_BUS_PARAMETERS)));
    const unsigned int count = reply[SEP_COUNT];
    if (count == 0) {
        publishText(enclosure, "ATTR_NAME_BACKPLANE_PIC_PRESENT", "ATTR_VALUE_BACKPLANE_PIC_PRESENT_FALSE");
        return;
    }
    bool kovrith = false;
    bool ubm = false;
    for (unsigned int i = 0; i < std::min(count, MAX_SEP_TYPES); ++i) {
        kovrith = kovrith || reply[SEP_TYPES + i] == 5;
        ubm = ubm || reply[SEP_TYPES + i] == 6 || reply[SEP_TYPES + i] == 7;
    }
    Core::AttributePublisher::Publish(enclosure,
                                      Common::pair<std::string, Core::AttributeValue>(
                                          "ATTR_NAME_SEP_DEVICE_COUNT", Core::AttributeValue(static_cast<unsigned char>(count))),
                                      false);
    const unsigned char first = reply[SEP_TYPES];
    publishText(enclosure, "ATTR_NAME_SEP_REPORTED_BACKPLANE_TYPE",
                first < sizeof BACKPLANE_TYPES / sizeof BACKPLANE_TYPES[0] ? BACKPLANE_TYPES[first]
                                                                           : "ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_UNKNOWN");
    if (ubm && controller && controller->hasAttributeAndIsTrue("ATTR_NAME_UBM_CAPS_FIELD_SUPPORTED")) {
        Core::AttributePublisher::Publish(enclosure,
                                          Common::pair<std::string, Core::AttributeValue>(
                                              "ATTR_NAME_BACKPLANE_UBM_VERSION",
                                              Core::AttributeValue(little(reply + UBM_MANAGER_CODE, 4))),
                                          false);
        publishText(enclosure, "ATTR_NAME_BACKPLANE_UBM_PROGRAMMING_CAPS", programmingCaps(reply[UBM_CAPS]));
    }
    if (kovrith) {
        publishText(enclosure, "ATTR_NAME_BACKPLANE_PIC_PRESENT", "ATTR_VALUE_BACKPLANE_PIC_PRESENT_TRUE");
        publishText(enclosure, "ATTR_NAME_BACKPLANE_PIC_APPLICATION_FW_VERSION", decimal(reply[KOVRITH_APPLICATION]));
        publishText(enclosure, "ATTR_NAME_BACKPLANE_PIC_BOOTLOADER_FW_VERSION", decimal(reply[KOVRITH_BOOTLOADER]));
        publishText(enclosure, "ATTR_NAME_BACKPLANE_PIC_IN_BOOTLOADER",
                    reply[KOVRITH_IN_BOOTLOADER] == 1 ? "ATTR_VALUE_BACKPLANE_PIC_IN_BOOTLOADER_TRUE"
                                                      : "ATTR_VALUE_BACKPLANE_PIC_IN_BOOTLOADER_FALSE");
        publishText(enclosure, "ATTR_NAME_BACKPLANE_PIC_PRODUCT_NAME", cText(reply + KOVRITH_PRODUCT, 16));
    }
    if (ubm) {
        char version[16];
        std::snprintf(version, sizeof version, "%u.%02u", reply[UBM_IMAGE_MAJOR], reply[UBM_IMAGE_MINOR]);
        publishText(enclosure, "ATTR_NAME_BACKPLANE_PIC_PRESENT", "ATTR_VALUE_BACKPLANE_PIC_PRESENT_TRUE");
        publishText(enclosure, "ATTR_NAME_BACKPLANE_PIC_IMAGE_VERSION", version);
        publishText(enclosure, "ATTR_NAME_BACKPLANE_PIC_PCI_VENDOR_ID", decimal(little(reply + UBM_VENDOR, 2)));
        publishText(enclosure, "ATTR_NAME_BACKPLANE_PIC_MANAGER_DEVICE_CODE", decimal(little(reply + UBM_MANAGER_CODE, 4)));
        publishText(enclosure, "ATTR_NAME_BACKPLANE_PIC_PART_NUMBER", cText(reply + UBM_PART, 32));
        publishText(enclosure, "ATTR_NAME_BACKPLANE_PIC_PRODUCT_NAME", cText(reply + UBM_PRODUCT, 32));
        publishText(enclosure, "ATTR_NAME_BACKPLANE_PIC_TYPE", "ATTR_VALUE_BACKPLANE_PIC_TYPE_UBM");
        return;
    }
    if (!kovrith)
        publishText(enclosure, "ATTR_NAME_BACKPLANE_PIC_PRESENT", "ATTR_VALUE_BACKPLANE_PIC_PRESENT_FALSE");
}

}  // namespace Operations

// ===========================================================================
// The enclosure information read.

#include "arraycontroller.h"
#include "attributepublisher.h"
#include "commonstring.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "conversion.h"
#include "filter.h"
#include "filterreturn.h"
#include "hostbusadapter.h"
#include "list.h"
#include "replyreader.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Operations {

namespace {

namespace SE {
#define VORN_SE_NAME(n) const char n[] = #n
VORN_SE_NAME(OPERATION_READ_STORAGE_ENCLOSURE_INFO);
VORN_SE_NAME(ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
VORN_SE_NAME(ATTR_VALUE_TYPE_HBA);
VORN_SE_NAME(ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
VORN_SE_NAME(ATTR_NAME_DUAL_DOMAIN_ENABLED);
VORN_SE_NAME(ATTR_NAME_BOX_INDEX);
VORN_SE_NAME(ATTR_NAME_FAN_STATUS);
VORN_SE_NAME(ATTR_VALUE_FAN_STATUS_OK);
VORN_SE_NAME(ATTR_VALUE_FAN_STATUS_DEGRADED);
VORN_SE_NAME(ATTR_VALUE_FAN_STATUS_FAILURE);
VORN_SE_NAME(ATTR_NAME_POWER_SUPPLY_STATUS);
VORN_SE_NAME(ATTR_VALUE_POWER_SUPPLY_STATUS_NOT_REDUNDANT);
VORN_SE_NAME(ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT);
VORN_SE_NAME(ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT_DEGRADED);
VORN_SE_NAME(ATTR_NAME_TEMPERATURE_STATUS);
VORN_SE_NAME(ATTR_VALUE_TEMPERATURE_STATUS_OK);
VORN_SE_NAME(ATTR_VALUE_TEMPERATURE_STATUS_WARNING_CONDITION);
VORN_SE_NAME(ATTR_VALUE_TEMPERATURE_STATUS_CRITICAL_CONDITION);
VORN_SE_NAME(ATTR_NAME_STATUS);
VORN_SE_NAME(ATTR_VALUE_STATUS_OK);
VORN_SE_NAME(ATTR_VALUE_STATUS_DEGRADED);
VORN_SE_NAME(ATTR_VALUE_STATUS_CRITICAL);
VORN_SE_NAME(ATTR_NAME_LOCATION);
VORN_SE_NAME(ATTR_VALUE_LOCATION_INTERNAL);
VORN_SE_NAME(ATTR_VALUE_LOCATION_EXTERNAL);
VORN_SE_NAME(ATTR_NAME_PORT);
VORN_SE_NAME(ATTR_NAME_BOX);
VORN_SE_NAME(ATTR_NAME_PRODUCT_ID);
VORN_SE_NAME(ATTR_NAME_VENDOR_ID);
VORN_SE_NAME(ATTR_NAME_FIRMWARE_REVISION);
VORN_SE_NAME(ATTR_NAME_SERIAL_NUMBER);
VORN_SE_NAME(ATTR_NAME_MARKETING_NAME);
VORN_SE_NAME(ATTR_NAME_MULTI_DOMAIN_STATUS);
VORN_SE_NAME(ATTR_VALUE_MULTI_DOMAIN_STATUS_OK);
VORN_SE_NAME(ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE);
VORN_SE_NAME(ATTR_VALUE_MULTI_DOMAIN_STATUS_CABLING_NOT_RECOMMENDED);
VORN_SE_NAME(ATTR_NAME_MULTI_DOMAIN_PATHS);
VORN_SE_NAME(ATTR_NAME_IS_PATH_ACTIVE);
VORN_SE_NAME(ATTR_VALUE_IS_PATH_ACTIVE_TRUE);
VORN_SE_NAME(ATTR_VALUE_IS_PATH_ACTIVE_FALSE);
VORN_SE_NAME(ATTR_NAME_BACKPLANE_PIC_PRESENT);
VORN_SE_NAME(ATTR_NAME_BACKPLANE_PIC_APPLICATION_FW_VERSION);
VORN_SE_NAME(ATTR_NAME_BACKPLANE_PIC_BOOTLOADER_FW_VERSION);
VORN_SE_NAME(ATTR_NAME_BACKPLANE_PIC_IN_BOOTLOADER);
VORN_SE_NAME(ATTR_NAME_BACKPLANE_PIC_PRODUCT_NAME);
#undef VORN_SE_NAME
}  // namespace SE

// _SENSE_BUS_PARAMETERS offsets.
const unsigned int SBP_VENDOR = 8, SBP_PRODUCT = 16, SBP_REVISION = 32, SBP_INQUIRY_VALID = 36;
const unsigned int SBP_BOX = 105, SBP_ALARM = 107, SBP_TEMPERATURE = 108, SBP_VALID_ALARM_BITS = 109;
const unsigned int SBP_CONNECTION_FLAGS = 128, SBP_PHYSICAL_PORT = 214, SBP_BAY_COUNT = 266, SBP_EXPANDER_COUNT = 267;
const unsigned int SBP_CHASSIS_SERIAL = 268, SBP_SEP_TYPES = 325;
const unsigned int SBP_PATH_PRESENT = 423, SBP_PATH_FAILED = 424, SBP_ACTIVE_PATH = 425;
const unsigned int SBP_MULTI_PATH_PORT = 426, SBP_MULTI_PATH_BOX = 442, SBP_FIXED_LENGTH = 482;
const unsigned int SBP_LONG_CONNECTOR_NAME = 1210, SBP_ACTIVE_CONNECTOR_MAP = 1274, SBP_CONNECTOR_MAP = 1275;
const unsigned int SBP_PATHS = 8, SBP_LONG_NAME_WIDTH = 8;

void publishEnclosureText(Core::Device& device, const char* name, const std::string& text)
{
    Core::AttributePublisher::Publish(device, Core::Attribute(name, Core::AttributeValue(text)), false);
}

void setEnclosureText(Core::Device& device, const char* name, const std::string& text)
{
    device.Receive(Core::Attribute(name, Core::AttributeValue(text)));
}

bool controllerTrue(const Common::shared_ptr<Core::Device>& controller, const char* name)
{
    return controller && controller->hasAttributeAndIsTrue(name);
}

}  // namespace

ReadStorageEnclosureInfo::ReadStorageEnclosureInfo() : Core::DeviceOperation(MODIFIER_DEFAULT) {}
ReadStorageEnclosureInfo::~ReadStorageEnclosureInfo() {}
std::string ReadStorageEnclosureInfo::nameImpl() const { return SE::OPERATION_READ_STORAGE_ENCLOSURE_INFO; }
Core::DeviceOperation::EnType ReadStorageEnclosureInfo::eTypeImpl() const { return READ; }

Common::shared_ptr<Core::Filter> ReadStorageEnclosureInfo::pFilterImpl() const
{
    class ReadStorageEnclosureInfoFilter : public Core::Filter {
    public:
        virtual Core::FilterReturn applyImpl(Common::shared_ptr<Core::Device> device) const
        {
            Core::FilterReturn verdict;
            Common::shared_ptr<Core::Device> system = storageSystemFinder(device);
            if (system && system->hasAttributeAndIs(Interface::VORNMod::Device::ATTR_NAME_TYPE,
                                                    SE::ATTR_VALUE_TYPE_ARRAY_CONTROLLER))
                return verdict;
            verdict = Interface::VORNMod::UnavailableOperationReason::ATTR_VALUE_UNAVAILABLE_REASON_NOT_IMPLEMENTED;
            return verdict;
        }
    };
    return Common::shared_ptr<Core::Filter>(new ReadStorageEnclosureInfoFilter());
}

Core::OperationReturn ReadStorageEnclosureInfo::visit(Schema::StorageEnclosure& enclosure)
{
    const Discovery::PassReads passReads(*this);
    Core::OperationReturn result(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    static const char* const cleared[] = {
        SE::ATTR_NAME_FAN_STATUS, SE::ATTR_NAME_POWER_SUPPLY_STATUS, SE::ATTR_NAME_TEMPERATURE_STATUS,
        SE::ATTR_NAME_STATUS, SE::ATTR_NAME_LOCATION, SE::ATTR_NAME_PORT, SE::ATTR_NAME_BOX, SE::ATTR_NAME_PRODUCT_ID,
        SE::ATTR_NAME_VENDOR_ID, SE::ATTR_NAME_FIRMWARE_REVISION, SE::ATTR_NAME_MARKETING_NAME,
        SE::ATTR_NAME_MULTI_DOMAIN_STATUS, SE::ATTR_NAME_MULTI_DOMAIN_PATHS, SE::ATTR_NAME_BACKPLANE_PIC_PRESENT,
        SE::ATTR_NAME_BACKPLANE_PIC_APPLICATION_FW_VERSION, SE::ATTR_NAME_BACKPLANE_PIC_BOOTLOADER_FW_VERSION,
        SE::ATTR_NAME_BACKPLANE_PIC_IN_BOOTLOADER, SE::ATTR_NAME_BACKPLANE_PIC_PRODUCT_NAME};
    for (const char* name : cleared)
        enclosure.Clear(name);
    Common::shared_ptr<Core::Device> system = storageSystemFinder(enclosure.getDevicePtr());
    if (!system)
        return result;
    const std::string type = system->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE);
    if (type == SE::ATTR_VALUE_TYPE_ARRAY_CONTROLLER) {
        if (Schema::ArrayController* controller = dynamic_cast<Schema::ArrayController*>(system.get()))
            visit(*controller, enclosure);
    } else if (type == SE::ATTR_VALUE_TYPE_HBA) {
        if (Schema::HostBusAdapter* adapter = dynamic_cast<Schema::HostBusAdapter*>(system.get()))
            visit(*adapter, enclosure);
    }
    return result;
}

Core::OperationReturn ReadStorageEnclosureInfo::visit(Schema::HostBusAdapter&, Schema::StorageEnclosure&)
{
    const Discovery::PassReads passReads(*this);
    return Core::OperationReturn(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
}

Core::OperationReturn ReadStorageEnclosureInfo::visit(Schema::ArrayController& controller,
                                                      Schema::StorageEnclosure& enclosure)
{
    const Discovery::PassReads passReads(*this);
    const Core::OperationReturn success(Interface::VORNMod::OperationReturn::ATTR_VALUE_STATUS_SUCCESS);
    if (!enclosure.hasAttribute(SE::ATTR_NAME_BOX_INDEX))
        return success;
    const unsigned char box = Common::toByte(enclosure.getValueFor(SE::ATTR_NAME_BOX_INDEX));
    SenseControllerCommand<SenseBusParametersTrait> command;
    command.m_parameter = box;
    BMICDevice& channel = controller;
    if (!command(channel) || !command.m_buffer.get())
        return success;
    const Common::ReplyReader reply(command.m_buffer);
    if (reply.u8(SBP_INQUIRY_VALID) == 0 && reply.u8(SBP_BAY_COUNT) == 0 && reply.u8(SBP_EXPANDER_COUNT) == 0)
        return success;
    publishStatus(enclosure, command.m_buffer);
    publishLocation(enclosure, command.m_buffer);
    publishPathInfo(enclosure, command.m_buffer);
    publishProductInfo(enclosure, command.m_buffer);
    publishBackplaneInfo(enclosure, command.m_buffer, controller.getDevicePtr());
    publishMarketingName(enclosure.getDevicePtr());
    return success;
}

void ReadStorageEnclosureInfo::publishStatus(Schema::StorageEnclosure& enclosure,
                                             const Common::copy_ptr<_SENSE_BUS_PARAMETERS>& buffer)
{
    const Common::ReplyReader reply(buffer);
    const unsigned char alarm = reply.u8(SBP_ALARM), temperature = reply.u8(SBP_TEMPERATURE);
    const unsigned char valid = reply.u8(SBP_VALID_ALARM_BITS);
    enclosure.Clear(SE::ATTR_NAME_FAN_STATUS);
    enclosure.Clear(SE::ATTR_NAME_POWER_SUPPLY_STATUS);
    enclosure.Clear(SE::ATTR_NAME_TEMPERATURE_STATUS);
    enclosure.Clear(SE::ATTR_NAME_STATUS);
    std::string fan, power, temp;
    if (valid & 0x01)
        fan = (alarm & 0x10) ? SE::ATTR_VALUE_FAN_STATUS_DEGRADED
              : (alarm & 0x01) ? SE::ATTR_VALUE_FAN_STATUS_FAILURE
                               : SE::ATTR_VALUE_FAN_STATUS_OK;
    if (reply.u8(SBP_SEP_TYPES) == 3)
        power = SE::ATTR_VALUE_POWER_SUPPLY_STATUS_NOT_REDUNDANT;
    if (valid & 0x08)
        power = (alarm & 0x08) ? SE::ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT_DEGRADED
                               : SE::ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT;
    if (valid & 0x02)
        temp = (temperature & 0x01) ? SE::ATTR_VALUE_TEMPERATURE_STATUS_WARNING_CONDITION
               : (temperature & 0x02) ? SE::ATTR_VALUE_TEMPERATURE_STATUS_CRITICAL_CONDITION
                                      : SE::ATTR_VALUE_TEMPERATURE_STATUS_OK;
    std::string status = SE::ATTR_VALUE_STATUS_OK;
    if (fan == SE::ATTR_VALUE_FAN_STATUS_DEGRADED || power == SE::ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT_DEGRADED ||
        temp == SE::ATTR_VALUE_TEMPERATURE_STATUS_WARNING_CONDITION)
        status = SE::ATTR_VALUE_STATUS_DEGRADED;
    else if (fan == SE::ATTR_VALUE_FAN_STATUS_FAILURE || temp == SE::ATTR_VALUE_TEMPERATURE_STATUS_CRITICAL_CONDITION)
        status = SE::ATTR_VALUE_STATUS_CRITICAL;
    publishEnclosureText(enclosure, SE::ATTR_NAME_FAN_STATUS, fan);
    publishEnclosureText(enclosure, SE::ATTR_NAME_POWER_SUPPLY_STATUS, power);
    publishEnclosureText(enclosure, SE::ATTR_NAME_TEMPERATURE_STATUS, temp);
    publishEnclosureText(enclosure, SE::ATTR_NAME_STATUS, status);
}

void ReadStorageEnclosureInfo::publishLocation(Schema::StorageEnclosure& enclosure,
                                               const Common::copy_ptr<_SENSE_BUS_PARAMETERS>& buffer)
{
    const Common::ReplyReader reply(buffer);
    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(enclosure.getDevicePtr());
    std::string port;
    const unsigned char active = reply.u8(SBP_ACTIVE_PATH);
    if (controllerTrue(controller, SE::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED) && active < SBP_PATHS)
        port = Common::Trim(reply.text(SBP_LONG_CONNECTOR_NAME + SBP_LONG_NAME_WIDTH * active, SBP_LONG_NAME_WIDTH));
    if (port.empty())
        port = reply.text(SBP_PHYSICAL_PORT, 2);
    publishEnclosureText(enclosure, SE::ATTR_NAME_PORT, port);
    setEnclosureText(enclosure, SE::ATTR_NAME_BOX, Conversion::toString(static_cast<unsigned int>(reply.u8(SBP_BOX))));
    publishEnclosureText(enclosure, SE::ATTR_NAME_LOCATION,
            (reply.u16(SBP_CONNECTION_FLAGS) & 0x0001) ? SE::ATTR_VALUE_LOCATION_EXTERNAL
                                                        : SE::ATTR_VALUE_LOCATION_INTERNAL);
}

void ReadStorageEnclosureInfo::publishPathInfo(Schema::StorageEnclosure& enclosure,
                                               const Common::copy_ptr<_SENSE_BUS_PARAMETERS>& buffer)
{
    const Common::ReplyReader reply(buffer);
    Common::shared_ptr<Core::Device> controller = arrayControllerFinder(enclosure.getDevicePtr());
    const unsigned char present = reply.u8(SBP_PATH_PRESENT), failed = reply.u8(SBP_PATH_FAILED);
    if (present || failed)
        setEnclosureText(enclosure, SE::ATTR_NAME_MULTI_DOMAIN_STATUS,
            failed ? SE::ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE
            : (reply.u16(SBP_CONNECTION_FLAGS) & 0x6000) ? SE::ATTR_VALUE_MULTI_DOMAIN_STATUS_CABLING_NOT_RECOMMENDED
                                                         : SE::ATTR_VALUE_MULTI_DOMAIN_STATUS_OK);
    if (!controllerTrue(controller, SE::ATTR_NAME_DUAL_DOMAIN_ENABLED))
        return;
    const unsigned char activePath = reply.u8(SBP_ACTIVE_PATH);
    unsigned int activeMask = activePath < SBP_PATHS ? (1u << activePath) : 0u;
    unsigned int pathMask = present | failed | activeMask;
    if (reply.u32(SBP_FIXED_LENGTH) > 1275) {
        activeMask |= reply.u8(SBP_ACTIVE_CONNECTOR_MAP);
        pathMask |= reply.u8(SBP_CONNECTOR_MAP);
    }
    const bool longNames = controllerTrue(controller, SE::ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED);
    Core::AttributeValueList activePaths, others;
    for (unsigned int i = 0; i < SBP_PATHS; ++i) {
        if (!((pathMask >> i) & 1))
            continue;
        // A blank long name falls back to the short one, as the port does.
        std::string name;
        if (longNames)
            name = Common::Trim(reply.text(SBP_LONG_CONNECTOR_NAME + SBP_LONG_NAME_WIDTH * i, SBP_LONG_NAME_WIDTH));
        if (name.empty())
            name = Common::Trim(reply.text(SBP_MULTI_PATH_PORT + 2 * i, 2));
        Core::AttributeValueMap path;
        path[SE::ATTR_NAME_PORT] = Core::AttributeValue(name);
        path[SE::ATTR_NAME_BOX] =
            Core::AttributeValue(Conversion::toString(static_cast<unsigned int>(reply.u8(SBP_MULTI_PATH_BOX + i))));
        path[SE::ATTR_NAME_MULTI_DOMAIN_STATUS] = Core::AttributeValue(std::string(
            (failed >> i) & 1 ? SE::ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE : SE::ATTR_VALUE_MULTI_DOMAIN_STATUS_OK));
        const bool isActive = (activeMask >> i) & 1;
        path[SE::ATTR_NAME_IS_PATH_ACTIVE] = Core::AttributeValue(
            std::string(isActive ? SE::ATTR_VALUE_IS_PATH_ACTIVE_TRUE : SE::ATTR_VALUE_IS_PATH_ACTIVE_FALSE));
        (isActive ? activePaths : others).push_back(Core::AttributeValue(path));
    }
    for (Core::AttributeValueList::const_iterator it = others.begin(); it != others.end(); ++it)
        activePaths.push_back(*it);
    Core::AttributePublisher::Publish(enclosure,
                                      Core::Attribute(SE::ATTR_NAME_MULTI_DOMAIN_PATHS, Core::AttributeValue(activePaths)),
                                      false);
}

void ReadStorageEnclosureInfo::publishProductInfo(Schema::StorageEnclosure& enclosure,
                                                  const Common::copy_ptr<_SENSE_BUS_PARAMETERS>& buffer)
{
    const Common::ReplyReader reply(buffer);
    if (reply.u8(SBP_INQUIRY_VALID)) {
        setEnclosureText(enclosure, SE::ATTR_NAME_PRODUCT_ID, reply.text(SBP_PRODUCT, 16));
        setEnclosureText(enclosure, SE::ATTR_NAME_VENDOR_ID, reply.text(SBP_VENDOR, 8));
        setEnclosureText(enclosure, SE::ATTR_NAME_FIRMWARE_REVISION, reply.text(SBP_REVISION, 4));
    }
    setEnclosureText(enclosure, SE::ATTR_NAME_SERIAL_NUMBER, reply.text(SBP_CHASSIS_SERIAL, 24));
}

}  // namespace Operations
