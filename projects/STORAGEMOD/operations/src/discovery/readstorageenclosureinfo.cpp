#include "readstorageenclosureinfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "attributevalue.h"
#include "bufferlayouts.h"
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
