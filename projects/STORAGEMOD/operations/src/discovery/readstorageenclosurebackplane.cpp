/*
 * Publishes an enclosure's marketing name and the details of its backplane as attributes of the
 * enclosure device. The name is looked up by product id in a table that is filled on first use and
 * shared by later calls. The backplane details come from a bus-parameters reply that the caller
 * has already read, so no command is sent here. The device type codes in that reply decide which
 * of its backplane records is published, and a reply with no enclosure processors yields only the
 * attribute saying that none is present.
 */
#include "readstorageenclosureinfo.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "arraycontrollernames.h"
#include "attributepublish.h"
#include "attributepublisher.h"
#include "attributevalue.h"
#include "bufferlayouts.h"
#include "controllerfeaturenames.h"
#include "device.h"
#include "discoveryhelpers.h"
#include "map.h"
#include "pair.h"
#include "replyreader.h"
#include "seputils.h"
#include "storageenclosure.h"
#include "storageenclosurenames.h"

// The enclosure publishers that enclosure discovery shares with the
// enclosure information read: the marketing name, and the backplane and
// its enclosure processors.

namespace Operations {

namespace SE = Interface::StorageMod::StorageEnclosure;
namespace AC = Interface::StorageMod::ArrayController;

namespace {

// Stands when the enclosure has no product id or when neither lookup finds a row.
const char* const DEFAULT_MARKETING_NAME = "Storage Enclosure";

// Being empty is the sign that the table is not filled yet, so fillMarketingNames must leave at
// least one row in it.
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
    // Assignment by key means that a repeated product id would silently take the name of its last
    // row. Different ids may share a name, as ENCPROD-20 and ENCPROD-22 do.
    for (const auto& row : rows)
        s_EnclosureMarketingNames[row[0]] = row[1];
}

}  // namespace

// Looks up the product id as published, then the one SepUtils gives, and publishes the default
// name if both miss.
void ReadStorageEnclosureInfo::publishMarketingName(Common::shared_ptr<Core::Device> enclosure)
{
    if (s_EnclosureMarketingNames.empty())
        fillMarketingNames();
    std::string name = DEFAULT_MARKETING_NAME;
    if (enclosure->hasAttribute(SE::ATTR_NAME_PRODUCT_ID)) {
        // The whole string is compared, blanks included: "ENCPROD-15" without its padding misses
        // its row, while "ENCPROD-26" is found only without padding. A new row must therefore be
        // spelled exactly as one of the two lookups supplies it.
        Common::map<std::string, std::string>::const_iterator found =
            s_EnclosureMarketingNames.find(enclosure->getValueFor(SE::ATTR_NAME_PRODUCT_ID));
        if (found == s_EnclosureMarketingNames.end())
            found = s_EnclosureMarketingNames.find(SepUtils::getProductId(enclosure));
        if (found != s_EnclosureMarketingNames.end())
            name = found->second;
    }
    // Reached on every path, so the enclosure is always given a name, if only the default.
    enclosure->Receive(
        Common::pair<std::string, Core::AttributeValue>(SE::ATTR_NAME_MARKETING_NAME, Core::AttributeValue(name)));
}

namespace {

// Members of the sense-bus-parameters reply, from the layout table.
#define SBP(member) offsetof(_SENSE_BUS_PARAMETERS, member)
// The operand of sizeof is not evaluated, so the null pointer is never followed. The size in bytes
// serves as the number of entries because the codes are read one byte each.
const unsigned int MAX_SEP_TYPES = sizeof(static_cast<_SENSE_BUS_PARAMETERS*>(nullptr)->bSEPDeviceTypes);

using AttributePublish::publishText;

// The buffer has room for the largest 64-bit value, which takes 20 digits and a terminator.
std::string decimal(unsigned long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%lu", value);
    return text;
}

// Indexed by the device type code in the reply, so the order must not change: 0 is no management,
// 5 is Kovrith, 6 and 7 are the UBM types and 11 is direct attach. The type tests in
// publishBackplaneInfo use the same codes as bare numbers and must be kept in step.
const char* const BACKPLANE_TYPES[] = {
    SE::ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_NO_MANAGEMENT,      SE::ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_SGPIO,
    SE::ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_SGPIO_OVER_SMP,     SE::ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_SSP,
    SE::ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_I2C_QVN_KESTRUNE,   SE::ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_I2C_QVN_KOVRITH,
    SE::ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_I2C_UBM_BACKPLANE,  SE::ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_I2C_QVN_UBM_TYPE1,
    SE::ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_NOT_CONNECTED,      SE::ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_MIXED,
    SE::ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_VPP,                SE::ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_DIRECT_ATTACH,
};

// The programming-capabilities byte of the bus parameters' backplane record
// has codes of its own: 2 names nothing, offline is 3 and vendor-specific 4.
// The backplane page's descriptors number the same values 0 to 3 (UBM
// backplane discovery); the two are different fields, not one table.
const char* programmingCaps(unsigned char code)
{
    switch (code) {
    case 0: return SE::ATTR_VALUE_BACKPLANE_UBM_PROGRAMMING_CAPS_NOT_SUPPORTED;
    case 1: return SE::ATTR_VALUE_BACKPLANE_UBM_PROGRAMMING_CAPS_ONLINE_SUPPORTED;
    case 3: return SE::ATTR_VALUE_BACKPLANE_UBM_PROGRAMMING_CAPS_OFFLINE_SUPPORTED;
    case 4: return SE::ATTR_VALUE_BACKPLANE_UBM_PROGRAMMING_CAPS_VENDOR_SPECIFIC;
    default: return SE::ATTR_VALUE_BACKPLANE_UBM_PROGRAMMING_CAPS_UNKNOWN;
    }
}

}  // namespace

// Scans the device types first, then publishes the common attributes and after them the record of
// each kind found. The controller may be null, which only leaves out the attributes that depend on
// its UBM capability.
void ReadStorageEnclosureInfo::publishBackplaneInfo(Schema::StorageEnclosure& enclosure,
                                                    const Common::copy_ptr<_SENSE_BUS_PARAMETERS>& busParameters,
                                                    Common::shared_ptr<Core::Device> controller)
{
    const Common::ReplyReader reply(busParameters);
    const unsigned int count = reply.u8(SBP(bSEPCount));
    // With no processors the type list and the backplane records have nothing to describe, so
    // nothing beyond the absence is published.
    if (count == 0) {
        publishText(enclosure, SE::ATTR_NAME_BACKPLANE_PIC_PRESENT, SE::ATTR_VALUE_BACKPLANE_PIC_PRESENT_FALSE);
        return;
    }
    bool kovrith = false;
    bool ubm = false;
    // The count is a byte from the reply and may exceed the list. The cap keeps the loop from
    // taking the fields behind the list for device types.
    for (unsigned int i = 0; i < std::min(count, MAX_SEP_TYPES); ++i) {
        kovrith = kovrith || reply.u8(SBP(bSEPDeviceTypes) + i) == 5;
        ubm = ubm || reply.u8(SBP(bSEPDeviceTypes) + i) == 6 || reply.u8(SBP(bSEPDeviceTypes) + i) == 7;
    }
    // This is the count as reported, not the capped one used for the scan.
    Core::AttributePublisher::Publish(enclosure,
                                      Common::pair<std::string, Core::AttributeValue>(
                                          SE::ATTR_NAME_SEP_DEVICE_COUNT, Core::AttributeValue(static_cast<unsigned char>(count))),
                                      false);
    // Only the first entry names the backplane type, although the flags above cover the whole
    // list. Types 5 and 6 together publish the Kovrith name but set both flags.
    const unsigned char first = reply.u8(SBP(bSEPDeviceTypes));
    // The table has 12 entries, so a code of 12 or more is published as unknown instead of
    // indexing past the end.
    publishText(enclosure, SE::ATTR_NAME_SEP_REPORTED_BACKPLANE_TYPE,
                first < sizeof BACKPLANE_TYPES / sizeof BACKPLANE_TYPES[0] ? BACKPLANE_TYPES[first]
                                                                           : SE::ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_UNKNOWN);
    // These two attributes need a controller that reports the capabilities field. The rest of the
    // UBM record is published further down without that condition.
    if (ubm && controller && controller->hasAttributeAndIsTrue(AC::ATTR_NAME_UBM_CAPS_FIELD_SUPPORTED)) {
        Core::AttributePublisher::Publish(enclosure,
                                          Common::pair<std::string, Core::AttributeValue>(
                                              SE::ATTR_NAME_BACKPLANE_UBM_VERSION,
                                              Core::AttributeValue(reply.u32(SBP(ubmBackplaneInfo.dwManagerDeviceCode)))),
                                          false);
        publishText(enclosure, SE::ATTR_NAME_BACKPLANE_UBM_PROGRAMMING_CAPS, programmingCaps(reply.u8(SBP(ubmBackplaneInfo.bProgrammingCaps))));
    }
    if (kovrith) {
        publishText(enclosure, SE::ATTR_NAME_BACKPLANE_PIC_PRESENT, SE::ATTR_VALUE_BACKPLANE_PIC_PRESENT_TRUE);
        publishText(enclosure, SE::ATTR_NAME_BACKPLANE_PIC_APPLICATION_FW_VERSION, decimal(reply.u8(SBP(kovrithBackplaneInfo.bApplicationFWVersion))));
        publishText(enclosure, SE::ATTR_NAME_BACKPLANE_PIC_BOOTLOADER_FW_VERSION, decimal(reply.u8(SBP(kovrithBackplaneInfo.bBootloaderFWVersion))));
        // Only the value 1 counts as running in the bootloader; any other value is published as
        // false.
        publishText(enclosure, SE::ATTR_NAME_BACKPLANE_PIC_IN_BOOTLOADER,
                    reply.u8(SBP(kovrithBackplaneInfo.bPICInBootloader)) == 1 ? SE::ATTR_VALUE_BACKPLANE_PIC_IN_BOOTLOADER_TRUE
                                                      : SE::ATTR_VALUE_BACKPLANE_PIC_IN_BOOTLOADER_FALSE);
        publishText(enclosure, SE::ATTR_NAME_BACKPLANE_PIC_PRODUCT_NAME, reply.text(SBP(kovrithBackplaneInfo.sProductString), 16));
    }
    if (ubm) {
        char version[16];
        // The minor number is padded to two digits, so major 1 and minor 5 read 1.05. The longest
        // result, 255.255, fits the buffer easily.
        std::snprintf(version, sizeof version, "%u.%02u", reply.u8(SBP(ubmBackplaneInfo.bImageVersionMajor)), reply.u8(SBP(ubmBackplaneInfo.bImageVersionMinor)));
        publishText(enclosure, SE::ATTR_NAME_BACKPLANE_PIC_PRESENT, SE::ATTR_VALUE_BACKPLANE_PIC_PRESENT_TRUE);
        publishText(enclosure, SE::ATTR_NAME_BACKPLANE_PIC_IMAGE_VERSION, version);
        // Published in decimal, so an id of 0x1000 reads 4096.
        publishText(enclosure, SE::ATTR_NAME_BACKPLANE_PIC_PCI_VENDOR_ID, decimal(reply.u16(SBP(ubmBackplaneInfo.wPCIVendorID))));
        publishText(enclosure, SE::ATTR_NAME_BACKPLANE_PIC_MANAGER_DEVICE_CODE, decimal(reply.u32(SBP(ubmBackplaneInfo.dwManagerDeviceCode))));
        publishText(enclosure, SE::ATTR_NAME_BACKPLANE_PIC_PART_NUMBER, reply.text(SBP(ubmBackplaneInfo.sPartNumber), 32));
        publishText(enclosure, SE::ATTR_NAME_BACKPLANE_PIC_PRODUCT_NAME, reply.text(SBP(ubmBackplaneInfo.sProductString), 32));
        publishText(enclosure, SE::ATTR_NAME_BACKPLANE_PIC_TYPE, SE::ATTR_VALUE_BACKPLANE_PIC_TYPE_UBM);
        // Leaves before the final check, which looks only at the Kovrith flag and would otherwise
        // publish a UBM-only backplane as absent just after it was published as present.
        return;
    }
    // Reached with processors reported but none of type 6 or 7. If none is type 5 either, such as
    // a lone SGPIO entry, the type and count stand but the PIC is published as absent.
    if (!kovrith)
        publishText(enclosure, SE::ATTR_NAME_BACKPLANE_PIC_PRESENT, SE::ATTR_VALUE_BACKPLANE_PIC_PRESENT_FALSE);
}

}  // namespace Operations
