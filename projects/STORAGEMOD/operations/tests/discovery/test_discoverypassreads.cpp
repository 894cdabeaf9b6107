// One re-enumeration reads each controller-wide page once and hands it to
// every step that needs it; the next re-enumeration, and a read the client
// performs outside one, go to the controller again. On the raid server.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device.h"
#include "devicefactory.h"
#include "devicefinder.h"
#include "discoveryhelpers.h"
#include "operationcontext.h"
#include "operationregistrytables.h"
#include "readarraycontrollerinfo.h"
#include "simarraycontroller.h"
#include "simmachine.h"
#include "storagemodinterface.h"
#include "vornmodinterface.h"

namespace {

typedef Common::shared_ptr<Core::Device> DevicePtr;

class DiscoveryPassReads : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        machine = Sim::Machine::Named("raid-server", &error);
        ASSERT_TRUE(machine) << error;
        machine->Install();
        Interface::VORNMod::InitializeModule(false, false);
        Interface::StorageMod::InitializeModule();
        Core::DeviceFactory factory;
        root = factory.pRoot();
        ASSERT_TRUE(root);
        root->Reenumerate(everything);
        Core::DeviceFinder finder(root);
        finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
            "ATTR_NAME_UNIQUE_ID", Core::AttributeValue(std::string("AC:2967214010"))));
        controller = finder.find(Core::DeviceFinder::DIRECTION_DOWN);
        ASSERT_TRUE(controller);
        model = machine->Controller("ciss-a");
        ASSERT_TRUE(model);
        // The controller reports sense feature pages from here on.
        model->Bmic().senseFeatures = true;
    }
    void TearDown() override
    {
        controller = root = DevicePtr();
        if (machine)
            machine->Uninstall();
    }
    // Commands of the controller's log that match.
    std::size_t count(const std::function<bool(const std::vector<std::uint8_t>&)>& match) const
    {
        std::size_t n = 0;
        for (const Sim::CommandRecord& record : model->Log())
            if (!record.cdb.empty() && match(record.cdb))
                ++n;
        return n;
    }
    static std::function<bool(const std::vector<std::uint8_t>&)> controllerRead(std::uint8_t opcode)
    {
        return [opcode](const std::vector<std::uint8_t>& cdb) {
            return cdb.size() == 10 && cdb[0] == 0x26 && cdb[6] == opcode;
        };
    }
    static std::function<bool(const std::vector<std::uint8_t>&)> report(std::uint8_t opcode)
    {
        return [opcode](const std::vector<std::uint8_t>& cdb) { return cdb[0] == opcode; };
    }

    std::unique_ptr<Sim::Machine> machine;
    std::shared_ptr<Sim::ArrayController> model;
    Core::Device::ReenumeratePredicate everything;
    DevicePtr root, controller;
};

// What one re-enumeration from the root sends to controller A. Before the
// reads were shared it sent identify 12 times, every logical-drive status
// 40 times, each drive's identify 5 times and each report list 4 times.
TEST_F(DiscoveryPassReads, OneReenumerationReadsEachPageOnce)
{
    struct Case {
        const char* what;
        std::function<bool(const std::vector<std::uint8_t>&)> match;
        std::size_t sent;
    };
    const Case cases[] = {
        // The root's discovery, then again after the controller read's bus
        // rescan, which may change what the driver sees.
        {"identify controller", controllerRead(0x11), 2},
        // Read twice by the controller discovery, the second reply counting
        // and serving the information read; read again after the rescan.
        {"sense feature pages", controllerRead(0x61), 3},
        // Each of the 32 logical-drive numbers, once.
        {"logical-drive status", controllerRead(0x12), 32},
        {"logical-drive configuration", controllerRead(0x50), 2},
        {"identify of drive 0",
         [](const std::vector<std::uint8_t>& cdb) {
             return cdb.size() == 10 && cdb[0] == 0x26 && cdb[6] == 0x15 && cdb[1] == 0 && cdb[2] == 0 && cdb[3] == 0 &&
                    cdb[9] == 0;
         },
         1},
        {"physical device report (header and list)", report(0xC3), 2},
        {"logical device report (header and list)", report(0xC2), 2},
    };
    for (int run = 0; run < 2; ++run) {
        // The second re-enumeration shares nothing with the first.
        model->Log().clear();
        root->Reenumerate(everything);
        for (const Case& c : cases)
            EXPECT_EQ(count(c.match), c.sent) << c.what << " in run " << run;
    }
}

TEST_F(DiscoveryPassReads, AReadOutsideAReenumerationReachesTheController)
{
    model->Log().clear();
    Common::shared_ptr<Core::DeviceOperation> read = controller->getOperation("OPERATION_READ_ARRAY_CONTROLLER_INFO");
    ASSERT_TRUE(read);
    controller->perform(read);
    controller->perform(read);
    EXPECT_EQ(count(controllerRead(0x11)), 2u);
}

TEST(ReenumerationPass, NumberedPerReenumerationContext)
{
    Operations::ReadArrayControllerInfo operation;
    // Between runs an operation holds the default context: no pass.
    operation.SetOperationContext(DefaultOperationContext);
    EXPECT_EQ(Operations::Discovery::reenumerationPass(operation), 0u);

    Common::shared_ptr<Core::OperationContext> context(
        new Core::OperationContext(Core::OperationContext::REENUMERATE_CONTEXT_TOP_DOWN));
    operation.SetOperationContext(context);
    // A context that names no source is no re-enumeration's.
    EXPECT_EQ(Operations::Discovery::reenumerationPass(operation), 0u);
    context->addContextItem(Core::OperationContext::ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID, "MR:0");
    const std::uint64_t pass = Operations::Discovery::reenumerationPass(operation);
    EXPECT_NE(pass, 0u);
    // The bottom-up steps of the same re-enumeration share its pass, and the
    // steps that run without a context find it while it runs.
    context->SetReenumerateContext(Core::OperationContext::REENUMERATE_CONTEXT_BOTTOM_UP);
    EXPECT_EQ(Operations::Discovery::reenumerationPass(operation), pass);
    EXPECT_EQ(Operations::Discovery::runningPass(), pass);

    Common::shared_ptr<Core::OperationContext> next(
        new Core::OperationContext(Core::OperationContext::REENUMERATE_CONTEXT_TOP_DOWN));
    next->addContextItem(Core::OperationContext::ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID, "MR:0");
    operation.SetOperationContext(next);
    const std::uint64_t second = Operations::Discovery::reenumerationPass(operation);
    EXPECT_NE(second, pass);

    // Once the re-enumeration lets its context go, no pass runs.
    operation.SetOperationContext(DefaultOperationContext);
    context = Common::shared_ptr<Core::OperationContext>();
    EXPECT_EQ(Operations::Discovery::runningPass(), second);
    next = Common::shared_ptr<Core::OperationContext>();
    EXPECT_EQ(Operations::Discovery::runningPass(), 0u);
}

} // namespace
