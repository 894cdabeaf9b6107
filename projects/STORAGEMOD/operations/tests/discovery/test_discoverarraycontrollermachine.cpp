// The array-controller discovery against the simulated rack server: the
// identify and sense-feature commands, the slot the controller reports, a
// controller that does not answer, and whole runs on a root.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arraycontrollernames.h"
#include "device.h"
#include "devicehandle.h"
#include "discoverarraycontroller.h"
#include "failedarraycontrollernames.h"
#include "modroot.h"
#include "rackservertest.h"
#include "simmachine.h"
#include "storageadapteriterator.h"
#include "vornmodnames.h"

namespace {

namespace AC = Interface::StorageMod::ArrayController;
using Operations::DiscoverArrayController;
typedef Common::shared_ptr<Core::Device> DevicePtr;

class RackServerControllers : public DiscoveryTest::RackServerTest {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(RackServerTest::SetUp());
        controller = machine->Controller("ciss-a");
        ASSERT_TRUE(controller);
    }

    // The controller's handle with another slot field.
    std::string withSlot(const std::string& slot) const
    {
        std::string fields[Core::SysMod::DEVICE_PROPERTY_COUNT];
        Core::SysMod::toPropertyTable(cissHandle, fields);
        fields[Core::SysMod::SPID_SLOT] = slot;
        return Core::SysMod::toDeviceInfo(fields);
    }

    // Controller-command opcodes that reached the controller.
    std::vector<unsigned int> opcodes() const
    {
        std::vector<unsigned int> sent;
        for (const Sim::CommandRecord& record : controller->Log()) {
            if (record.cdb.size() == 10 && (record.cdb[0] == 0x26 || record.cdb[0] == 0x27))
                sent.push_back(record.cdb[6]);
        }
        return sent;
    }

    std::shared_ptr<Sim::ArrayController> controller;
};

// The controller's own slot report wins for an ordinary slot unless it
// holds the not-available value of its width (255 narrow, 65535 wide).
TEST_F(RackServerControllers, SlotComesFromTheControllerUnlessItIsNotAvailable)
{
    struct Case {
        const char* slotField;
        std::uint32_t fixedLength;  // above 453: the wide slot is read
        std::uint8_t narrow;
        std::uint16_t wide;
        const char* expected;
    };
    const Case cases[] = {
        {"S:2", 300, 4, 0xFFFF, "4"},        {"S:2", 300, 255, 7, "2"},       {"S:2", 1024, 4, 0xFFFF, "2"},
        {"S:2", 1024, 4, 255, "255"},        {"S:2", 454, 9, 12, "12"},       {"S:2", 453, 9, 12, "9"},
        {"UNKNOWN", 1024, 4, 17, "17"},      {"UNKNOWN", 300, 255, 17, "255"}, {"T:5:2", 1024, 4, 17, "2"},
        {"C:1:2:3:4:5:6", 1024, 4, 17, "6"}, {"M:7:2:1:4:X", 1024, 4, 17, "2"},
    };
    for (const Case& c : cases) {
        controller->Bmic().fixedLength = c.fixedLength;
        controller->Bmic().pciSlot = c.narrow;
        controller->Bmic().extendedPciSlot = c.wide;
        DevicePtr device = DiscoverArrayController::deviceForAdapter(withSlot(c.slotField));
        ASSERT_TRUE(device) << c.slotField;
        EXPECT_EQ(device->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE), AC::ATTR_VALUE_TYPE_ARRAY_CONTROLLER);
        EXPECT_EQ(device->getValueFor(AC::ATTR_NAME_SLOT), c.expected)
            << c.slotField << " fixed " << c.fixedLength << " narrow " << int(c.narrow) << " wide " << c.wide;
    }
}

// Identify first; the sense feature pages twice, and only when the
// controller says it reports them (yet-more flag bit 20, a fixed structure
// reaching the even-more flags, even-more flag bit 31).
TEST_F(RackServerControllers, SenseFeaturesAreReadTwiceOnlyWhenReported)
{
    struct Case {
        bool senseFeatures;
        std::uint32_t fixedLength;
        std::vector<unsigned int> sent;
    };
    const Case cases[] = {
        {true, 1024, {0x11, 0x61, 0x61}},
        {true, 269, {0x11, 0x61, 0x61}},
        {true, 268, {0x11}},
        {false, 1024, {0x11}},
    };
    for (const Case& c : cases) {
        controller->Bmic().senseFeatures = c.senseFeatures;
        controller->Bmic().fixedLength = c.fixedLength;
        controller->Log().clear();
        EXPECT_TRUE(DiscoverArrayController::deviceForAdapter(cissHandle));
        EXPECT_EQ(opcodes(), c.sent) << c.senseFeatures << " " << c.fixedLength;
    }

}

// A healthy adapter whose controller does not answer identify becomes a
// failed controller reporting the communication failure; nothing more is
// sent to it.
TEST_F(RackServerControllers, IdentifyFailureMakesAFailedController)
{
    controller->Bmic().senseFeatures = true;
    controller->Log().clear();
    controller->Faults().Push(Sim::Fault::Errno(EIO, 1));
    DevicePtr device = DiscoverArrayController::deviceForAdapter(withSlot("S:2"));
    ASSERT_TRUE(device);
    EXPECT_EQ(device->getValueFor(Interface::VORNMod::Device::ATTR_NAME_TYPE),
              Interface::StorageMod::FailedArrayController::ATTR_VALUE_TYPE_FAILED_ARRAY_CONTROLLER);
    EXPECT_EQ(device->getValueFor(AC::ATTR_NAME_STATUS), "ATTR_VALUE_STATUS_COMMUNICATION_FAILED");
    EXPECT_EQ(device->getValueFor(AC::ATTR_NAME_SLOT), "UNKNOWN");
    EXPECT_EQ(device->toString(), "FAC:" + DiscoverArrayController::identityOf(withSlot("S:2")));
    EXPECT_EQ(opcodes(), std::vector<unsigned int>{0x11});
}

// Whole runs on one root: the controllers the machine names, and on a
// second run the same objects, kept with their children.
TEST_F(RackServerControllers, SecondRunKeepsTheSameControllerObjects)
{
    DevicePtr root = (new Schema::ModRoot())->getDevicePtr();
    Schema::ModRoot& modRoot = static_cast<Schema::ModRoot&>(*root);
    DiscoverArrayController discover;
    EXPECT_TRUE(discover.visit(modRoot));
    std::vector<Core::Device*> first;
    for (Core::Device::ChildIterator it = root->beginChild(); it != root->endChild(); ++it)
        first.push_back(it->get());
    EXPECT_EQ(first.size(), 5u);

    controller->Bmic().extendedPciSlot = 21;
    EXPECT_TRUE(discover.visit(modRoot));
    std::vector<Core::Device*> second;
    for (Core::Device::ChildIterator it = root->beginChild(); it != root->endChild(); ++it)
        second.push_back(it->get());
    EXPECT_EQ(second, first);
    bool refreshed = false;
    for (Core::Device* device : second)
        refreshed = refreshed || device->getValueFor(AC::ATTR_NAME_SLOT) == "21";
    EXPECT_TRUE(refreshed);
}

}  // namespace
