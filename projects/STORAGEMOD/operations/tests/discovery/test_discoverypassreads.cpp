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

// A pass exists only while a re-enumeration runs its passes: a context
// kept by a stray holder after (or made outside) a re-enumeration opens
// none, so no later step can be answered with a finished pass's replies.
TEST(ReenumerationPass, OnlyWhileAReenumerationRuns)
{
    Operations::ReadArrayControllerInfo operation;
    operation.SetOperationContext(DefaultOperationContext);
    EXPECT_EQ(Operations::Discovery::reenumerationPass(operation), 0u);

    Common::shared_ptr<Core::OperationContext> context(
        new Core::OperationContext(Core::OperationContext::REENUMERATE_CONTEXT_TOP_DOWN));
    context->addContextItem(Core::OperationContext::ATTR_NAME_REENUMERATE_SOURCE_DEVICE_ID, "MR:0");
    operation.SetOperationContext(context);
    const Common::shared_ptr<Core::OperationContext> stray = context;
    EXPECT_EQ(Operations::Discovery::reenumerationPass(operation), 0u);
    EXPECT_EQ(Operations::Discovery::runningPass(), 0u);
    operation.SetOperationContext(DefaultOperationContext);
}

// Inside the passes every step of one re-enumeration finds the same pass,
// a steps-without-context one included; the next re-enumeration has
// another, and none is left running after it.
TEST_F(DiscoveryPassReads, EachReenumerationHasItsOwnPass)
{
    std::vector<std::uint64_t> seen;
    class Recording : public Core::Device::ReenumeratePredicate {
    public:
        explicit Recording(std::vector<std::uint64_t>& seen) : m_seen(seen) {}
        virtual bool canPerformAssociateFor(Common::shared_ptr<Core::Device>, const std::string&) const
        {
            m_seen.push_back(Operations::Discovery::runningPass());
            return true;
        }

    private:
        std::vector<std::uint64_t>& m_seen;
    };
    Recording recording(seen);
    root->Reenumerate(recording);
    ASSERT_FALSE(seen.empty());
    const std::uint64_t first = seen.front();
    EXPECT_NE(first, 0u);
    for (std::uint64_t pass : seen)
        EXPECT_EQ(pass, first);
    EXPECT_EQ(Operations::Discovery::runningPass(), 0u);
    seen.clear();
    root->Reenumerate(recording);
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(seen.front(), first);
    EXPECT_NE(seen.front(), 0u);
}

} // namespace
