// The device requery: the device-management command the controller
// receives, the device number rule, and the filter's answers.
#include <gtest/gtest.h>

#include "arraycontrollernames.h"
#include "attributepublisher.h"
#include "hostbusadapternames.h"
#include "../controllerinfo/infoservertest.h"
#include "physicaldrivenames.h"
#include "requeryphysicaldevice.h"
#include "testdevice.h"
#include "vornmodnames.h"

namespace AC = Interface::StorageMod::ArrayController;

namespace {

class Requery : public ControllerInfoTest::InfoServer {};

std::string reasonOf(const Core::FilterReturn& verdict)
{
    return verdict.allowed ? ""
                           : verdict.getValueFor(Interface::VORNMod::UnavailableOperationReason::ATTR_NAME_UNAVAILABLE_REASON);
}

}  // namespace

TEST_F(Requery, TheControllerFormAsksForEveryDevice)
{
    Schema::ArrayController& ac = controller("info-a");
    Operations::RequeryPhysicalDevice op;
    EXPECT_TRUE(op.visit(ac));
    bool seen = false;
    for (const Sim::CommandRecord& record : machine->Controller("info-a")->Log()) {
        if (record.cdb.size() < 7 || record.cdb[6] != 0x9A)
            continue;
        seen = true;
        const std::vector<std::uint8_t> expected = {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
        ASSERT_GE(record.dataOut.size(), 8u);
        EXPECT_EQ(std::vector<std::uint8_t>(record.dataOut.begin(), record.dataOut.begin() + 8), expected);
    }
    EXPECT_TRUE(seen);
}

TEST(RequeryNumbers, DeviceNumberTextReadsAsAnUnsigned32BitNumber)
{
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"12", 12}, {"  7x", 7}, {"+3", 3}, {"-1", 0xFFFFFFFFu}, {"", 0}, {"abc", 0}, {"4294967297", 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Operations::DeviceNumberValue(c.first), c.second) << c.first;
}

TEST(RequeryFilter, OnlyAControllerThatTakesTheCommandOffersIt)
{
    Common::shared_ptr<Core::Device> root = TestSupport::makeDevice("ROOT", "0");
    Common::shared_ptr<Core::Device> ac = TestSupport::makeDevice(AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER, "1");
    Common::shared_ptr<Core::Device> hba =
        TestSupport::makeDevice(Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA, "2");
    root->receive(ac);
    root->receive(hba);
    Common::shared_ptr<Core::Device> acChild = *root->beginChild();
    Operations::RequeryPhysicalDevice op;
    EXPECT_EQ(reasonOf(op.pFilter()->apply(acChild)), "ATTR_VALUE_UNAVAILABLE_REASON_COMMAND_UNSUPPORTED");
    Core::AttributePublisher::Publish(*acChild, "ATTR_NAME_REQUERY_COMMAND_SUPPORTED",
                                      std::string("ATTR_VALUE_REQUERY_COMMAND_SUPPORTED_TRUE"));
    EXPECT_TRUE(op.pFilter()->apply(acChild).allowed);
    Core::AttributePublisher::Publish(*acChild, AC::ATTR_NAME_OFA_STATUS, std::string(AC::ATTR_VALUE_OFA_STATUS_FLUSHING));
    EXPECT_EQ(reasonOf(op.pFilter()->apply(acChild)), AC::ATTR_VALUE_UNAVAILABLE_REASON_OFA_ACTIVE);
    for (auto it = root->beginChild(); it != root->endChild(); ++it)
        if ((*it)->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE) ==
            Interface::StorageMod::HostBusAdapter::ATTR_VALUE_TYPE_HBA) {
            EXPECT_EQ(reasonOf(op.pFilter()->apply(*it)), "ATTR_VALUE_UNAVAILABLE_REASON_COMMAND_UNSUPPORTED");
        }
}
