/*
 * Runs the read operation on one enclosure under a controller and compares the attributes it
 * publishes with hand-set reply bytes. The fixture hangs the enclosure in the tree, registers a
 * reply for command 0x65 and keeps a pointer to its bytes. A test first patches those bytes or
 * seeds controller attributes, then calls op.visit, then reads the enclosure's attributes.
 */
#include <gtest/gtest.h>

#include <string>

#include "deviceinfofixture.h"
#include "readstorageenclosureinfo.h"
#include "storageenclosure.h"

using namespace DeviceInfoTest;

namespace {

class EnclosureInfo : public ControllerTree {
protected:
    void SetUp() override
    {
        ControllerTree::SetUp();
        controller->receive(DevicePtr(new Schema::StorageEnclosure(2, "SER", "ENC")));
        // The tree took the enclosure as a generic device, so the children are searched by type to
        // get a shared pointer to it.
        for (Core::Device::ChildIterator it = controller->beginChild(); it != controller->endChild(); ++it)
            if (dynamic_cast<Schema::StorageEnclosure*>(it->get()))
                enclosurePtr = *it;
        enclosure = dynamic_cast<Schema::StorageEnclosure*>(enclosurePtr.get());
        seed(enclosurePtr, "ATTR_NAME_BOX_INDEX", "2");
        // Points into the channel's own bytes, so later writes alter the coming answer. Bytes 36
        // and 266 are non-zero because nothing is published when both are 0.
        reply = &channel.reply(0x65, 0, 2, 1537);
        (*reply)[36] = 1;
        (*reply)[266] = 8;
    }
    std::string value(const std::string& name) { return enclosurePtr->getValueFor(name); }

    DevicePtr enclosurePtr;
    Schema::StorageEnclosure* enclosure = nullptr;
    std::vector<unsigned char>* reply = nullptr;
    Operations::ReadStorageEnclosureInfo op;
};

}  // namespace

TEST_F(EnclosureInfo, AlarmBitsGiveFanPowerTemperatureAndOverallStatus)
{
    // Bits of valid decide what is published: 0x01 fan, 0x02 temperature, 0x08 power supply. In
    // alarm, 0x10 (fan degraded) is tested before 0x01 (fan failed), so 0x11 gives degraded; in
    // temperature, bit 0 wins, so 3 is a warning. The overall status is the worst of the three.
    const struct {
        unsigned char alarm, temperature, valid;
        const char* fan;
        const char* power;
        const char* temp;
        const char* status;
    } cases[] = {
        {0x01, 0x00, 0x0B, "ATTR_VALUE_FAN_STATUS_FAILURE", "ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT",
         "ATTR_VALUE_TEMPERATURE_STATUS_OK", "ATTR_VALUE_STATUS_CRITICAL"},
        // A failed fan outranks whatever is only degraded, as enclosure
        // discovery reads the same box.
        {0x09, 0x00, 0x0B, "ATTR_VALUE_FAN_STATUS_FAILURE", "ATTR_VALUE_POWER_SUPPLY_STATUS_REDUNDANT_DEGRADED",
         "ATTR_VALUE_TEMPERATURE_STATUS_OK", "ATTR_VALUE_STATUS_CRITICAL"},
        {0x01, 0x01, 0x03, "ATTR_VALUE_FAN_STATUS_FAILURE", "", "ATTR_VALUE_TEMPERATURE_STATUS_WARNING_CONDITION",
         "ATTR_VALUE_STATUS_CRITICAL"},
        {0x10, 0x02, 0x03, "ATTR_VALUE_FAN_STATUS_DEGRADED", "", "ATTR_VALUE_TEMPERATURE_STATUS_CRITICAL_CONDITION",
         "ATTR_VALUE_STATUS_CRITICAL"},
        {0x11, 0x00, 0x01, "ATTR_VALUE_FAN_STATUS_DEGRADED", "", "", "ATTR_VALUE_STATUS_DEGRADED"},
        {0x00, 0x03, 0x02, "", "", "ATTR_VALUE_TEMPERATURE_STATUS_WARNING_CONDITION", "ATTR_VALUE_STATUS_DEGRADED"},
        {0x00, 0x00, 0x00, "", "", "", "ATTR_VALUE_STATUS_OK"},
    };
    for (const auto& c : cases) {
        (*reply)[107] = c.alarm;
        (*reply)[108] = c.temperature;
        (*reply)[109] = c.valid;
        // The rows share one enclosure, so an empty expectation also proves that an old value goes
        // away: row 2 publishes a power status and row 3, without bit 0x08, must leave none.
        Core::OperationReturn result = op.visit(*enclosure);
        EXPECT_TRUE(static_cast<bool>(result));
        EXPECT_EQ(c.fan, value("ATTR_NAME_FAN_STATUS"));
        EXPECT_EQ(c.power, value("ATTR_NAME_POWER_SUPPLY_STATUS"));
        EXPECT_EQ(c.temp, value("ATTR_NAME_TEMPERATURE_STATUS"));
        EXPECT_EQ(c.status, value("ATTR_NAME_STATUS"));
    }
}

TEST_F(EnclosureInfo, PathsActiveFirstWhenDualDomainEnabled)
{
    seed(controller, "ATTR_NAME_DUAL_DOMAIN_ENABLED", "ATTR_VALUE_DUAL_DOMAIN_ENABLED_TRUE");
    (*reply)[423] = 0x03;
    (*reply)[424] = 0x02;
    (*reply)[425] = 0;
    (*reply)[426] = '1';
    (*reply)[427] = 'E';
    (*reply)[428] = '2';
    (*reply)[429] = 'E';
    (*reply)[443] = 5;
    op.visit(*enclosure);
    EXPECT_EQ("ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE", value("ATTR_NAME_MULTI_DOMAIN_STATUS"));
    Core::AttributeValueList paths =
        enclosurePtr->getPublicValueFor("ATTR_NAME_MULTI_DOMAIN_PATHS").value<Core::AttributeValueList>();
    // Stops here on a wrong count, since front() and back() need a filled list.
    ASSERT_EQ(2u, paths.size());
    Core::AttributeValueMap first = paths.front().value<Core::AttributeValueMap>();
    Core::AttributeValueMap second = paths.back().value<Core::AttributeValueMap>();
    EXPECT_EQ("1E", first["ATTR_NAME_PORT"].getText());
    EXPECT_EQ("ATTR_VALUE_IS_PATH_ACTIVE_TRUE", first["ATTR_NAME_IS_PATH_ACTIVE"].getText());
    EXPECT_EQ("2E", second["ATTR_NAME_PORT"].getText());
    EXPECT_EQ("5", second["ATTR_NAME_BOX"].getText());
    EXPECT_EQ("ATTR_VALUE_MULTI_DOMAIN_STATUS_PATH_FAILURE", second["ATTR_NAME_MULTI_DOMAIN_STATUS"].getText());
}

TEST_F(EnclosureInfo, LocationProductAndSerial)
{
    seed(controller, "ATTR_NAME_LONG_CONNECTOR_NAMES_SUPPORTED", "ATTR_VALUE_LONG_CONNECTOR_NAMES_SUPPORTED_TRUE");
    (*reply)[214] = '1';
    (*reply)[215] = 'E';
    (*reply)[425] = 9;  // no long name of its own: the short name
    (*reply)[128] = 0x01;
    (*reply)[105] = 2;
    const std::string product = "ABC             ";
    std::copy(product.begin(), product.end(), reply->begin() + 16);
    // Thirty characters overrun the field on purpose: 24 must come back. The product name keeps
    // its padding blanks.
    const std::string serial(30, 'S');
    std::copy(serial.begin(), serial.end(), reply->begin() + 268);
    op.visit(*enclosure);
    EXPECT_EQ("1E", value("ATTR_NAME_PORT"));
    EXPECT_EQ("ATTR_VALUE_LOCATION_EXTERNAL", value("ATTR_NAME_LOCATION"));
    EXPECT_EQ("2", value("ATTR_NAME_BOX"));
    EXPECT_EQ(product, value("ATTR_NAME_PRODUCT_ID"));
    EXPECT_EQ(std::string(24, 'S'), value("ATTR_NAME_SERIAL_NUMBER"));
}

TEST_F(EnclosureInfo, AReplyDescribingNoBoxPublishesNothing)
{
    (*reply)[36] = 0;
    (*reply)[266] = 0;
    (*reply)[109] = 0x01;
    op.visit(*enclosure);
    EXPECT_FALSE(enclosurePtr->hasAttribute("ATTR_NAME_STATUS"));
    // The command did go out once, so it is the content of the reply that held the status back,
    // although valid bit 0x01 was set.
    EXPECT_EQ(1u, channel.count(0x65));
}
