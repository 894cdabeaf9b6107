// The enclosure publishers: backplane attributes from the box's
// sense-bus-parameters reply and the marketing name from the product id.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bufferlayouts.h"
#include "copyptr.h"
#include "readstorageenclosureinfo.h"
#include "storageenclosure.h"

namespace {

// Feeds hand-built sense-bus-parameters bytes and product ids to two static publishers of the
// enclosure read and checks the attributes they leave on an enclosure. Both tests are tables: each
// row gets a new enclosure, one publisher call and a comparison, with no channel or device
// involved. Backplane rows name bytes by offset, so they depend on the layout of the reply
// structure.
typedef Common::shared_ptr<Core::Device> DevicePtr;

// Everything not listed is zero, so a row names only the bytes that matter to it. Offsets beyond
// the structure are dropped instead of written past its end.
Common::copy_ptr<_SENSE_BUS_PARAMETERS> reply(const std::map<unsigned int, unsigned char>& bytes)
{
    Common::copy_ptr<_SENSE_BUS_PARAMETERS> buffer;
    std::memset(buffer.get(), 0, sizeof(_SENSE_BUS_PARAMETERS));
    unsigned char* raw = reinterpret_cast<unsigned char*>(buffer.get());
    for (const auto& b : bytes)
        if (b.first < sizeof(_SENSE_BUS_PARAMETERS))
            raw[b.first] = b.second;
    return buffer;
}

TEST(EnclosureBackplaneInfo, CasesOfTheProcessorTypes)
{
    struct Case {
        const char* name;
        std::map<unsigned int, unsigned char> bytes;
        std::map<std::string, std::string> expected;  // "" = absent
    };
    // Version bytes 3 and 7 become 3.07, the minor part padded to two digits. The vendor id is low
    // byte first: 0x57, 0x7E is 0x7E57, published in decimal as 32343.
    std::map<unsigned int, unsigned char> ubm = {{324, 1}, {325, 6}, {1276, 3}, {1277, 7}, {1278, 0x57}, {1279, 0x7E},
                                                 {1316, 'U'}, {1317, 'B'}, {1318, 'M'}, {1348, 2}};
    std::map<unsigned int, unsigned char> twenty = {{324, 20}};
    // Fills all sixteen type slots, 325 to 340, with type 1, which alone does not count as a
    // backplane PIC.
    for (unsigned int i = 0; i < 16; ++i)
        twenty[325 + i] = 1;
    // Type 5 makes the PIC present in the SGPIO row, so reading this byte as a seventeenth type
    // would turn the expected FALSE into TRUE. The count is still published as 20, not cut to
    // sixteen.
    twenty[341] = 5;  // past the sixteen types: not a type
    // In the SGPIO row the reported type comes from the first processor, while the PIC details
    // come from the second, of type 5.
    const Case cases[] = {
        {"no processor", {}, {{"ATTR_NAME_BACKPLANE_PIC_PRESENT", "ATTR_VALUE_BACKPLANE_PIC_PRESENT_FALSE"},
                              {"ATTR_NAME_SEP_DEVICE_COUNT", ""}, {"ATTR_NAME_SEP_REPORTED_BACKPLANE_TYPE", ""}}},
        {"SGPIO then KOVRITH", {{324, 2}, {325, 1}, {326, 5}, {1190, 12}, {1193, 1}, {1194, 'K'}},
         {{"ATTR_NAME_SEP_DEVICE_COUNT", "2"},
          {"ATTR_NAME_SEP_REPORTED_BACKPLANE_TYPE", "ATTR_VALUE_SEP_REPORTED_BACKPLANE_TYPE_SGPIO"},
          {"ATTR_NAME_BACKPLANE_PIC_PRESENT", "ATTR_VALUE_BACKPLANE_PIC_PRESENT_TRUE"},
          {"ATTR_NAME_BACKPLANE_PIC_APPLICATION_FW_VERSION", "12"},
          {"ATTR_NAME_BACKPLANE_PIC_IN_BOOTLOADER", "ATTR_VALUE_BACKPLANE_PIC_IN_BOOTLOADER_TRUE"},
          {"ATTR_NAME_BACKPLANE_PIC_PRODUCT_NAME", "K"}, {"ATTR_NAME_BACKPLANE_PIC_TYPE", ""}}},
        {"UBM without controller", ubm,
         {{"ATTR_NAME_BACKPLANE_PIC_IMAGE_VERSION", "3.07"}, {"ATTR_NAME_BACKPLANE_PIC_PCI_VENDOR_ID", "32343"},
          {"ATTR_NAME_BACKPLANE_PIC_PRODUCT_NAME", "UBM"},
          {"ATTR_NAME_BACKPLANE_PIC_TYPE", "ATTR_VALUE_BACKPLANE_PIC_TYPE_UBM"},
          {"ATTR_NAME_BACKPLANE_UBM_PROGRAMMING_CAPS", ""}}},
        {"twenty processors", twenty,
         {{"ATTR_NAME_SEP_DEVICE_COUNT", "20"},
          {"ATTR_NAME_BACKPLANE_PIC_PRESENT", "ATTR_VALUE_BACKPLANE_PIC_PRESENT_FALSE"}}},
    };
    for (const Case& c : cases) {
        // A new enclosure per row, or attributes from an earlier row would spoil the checks for
        // absence.
        Schema::StorageEnclosure enclosure(1, "SN", "ID");
        // The null controller is why the UBM row expects no programming capabilities.
        Operations::ReadStorageEnclosureInfo::publishBackplaneInfo(enclosure, reply(c.bytes), DevicePtr());
        for (const auto& e : c.expected) {
            if (e.second.empty())
                EXPECT_FALSE(enclosure.hasAttribute(e.first)) << c.name << " " << e.first;
            else
                EXPECT_EQ(enclosure.getValueFor(e.first), e.second) << c.name << " " << e.first;
        }
    }
}

// ENCPROD-24 is matched only with its blanks up to sixteen characters, whereas ENCPROD-26 is
// matched without them. Anything unmatched, or no product id at all, gets the generic name.
TEST(EnclosureMarketingName, ProductFieldThenNormalisedId)
{
    struct Case {
        const char* product;
        const char* name;
    };
    const Case cases[] = {
        {"ENCPROD-24      ", "ENCMODEL-09"}, {"ENCPROD-26", "ENCMODEL-13"},   {"ENCPROD-24", "Storage Enclosure"},
        {"ENCPROD-45      ", "ENCMODEL-09"}, {nullptr, "Storage Enclosure"},
    };
    for (const Case& c : cases) {
        DevicePtr enclosure(new Schema::StorageEnclosure(1, "SN", "ID"));
        // The null row publishes no attribute, which is a different input from an empty product
        // id.
        if (c.product)
            Core::AttributePublisher::Publish(*enclosure, Common::pair<std::string, Core::AttributeValue>(
                                                              "ATTR_NAME_PRODUCT_ID", Core::AttributeValue(c.product)),
                                              false);
        Operations::ReadStorageEnclosureInfo::publishMarketingName(enclosure);
        EXPECT_EQ(enclosure->getValueFor("ATTR_NAME_MARKETING_NAME"), c.name) << (c.product ? c.product : "none");
    }
}

}  // namespace
