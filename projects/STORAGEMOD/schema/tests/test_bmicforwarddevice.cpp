// Controller commands from devices below a controller climb the live tree
// to the controller's channel and share its transfer-size cache.
#include "bmicforwarddevice.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "operationreturn.h"
#include "schemaclasstestsupport.h"
#include "simmachine.h"
#include "transportmixins.h"

#include <gtest/gtest.h>

namespace {

// Builds small device trees and checks how a controller command issued deep in one reaches the
// simulated hardware. TestBelow has no channel of its own: its forwarding base passes sends, unit
// limits and cached transfer sizes up through the parents to the controller, whose concrete base
// answers them. Read is the command sent, and the machine supplies the reply and logs what
// arrived. The path is looked up at call time, so a device without a controller above it gets
// zeros and failures.
typedef Common::shared_ptr<Core::Device> DevicePtr;

class TestController
    : public Common::CloneableInherit<Core::DeviceComposite, DevicePtr, TestController>,
      public ConcreteBMICDevice
{
public:
    explicit TestController(const std::string& handle) : ConcreteBMICDevice(handle, 64, 1024) {}
    TestController(const TestController&) = default;
    std::string toStringImpl() const override { return "TEST_CONTROLLER"; }
    Core::OperationReturn performImpl(Core::VisitorDevice&) override { return Core::OperationReturn(); }
};

// A drive cage, an enclosure or a drive: forwards controller commands.
class TestBelow : public Common::CloneableInherit<Core::DeviceComposite, DevicePtr, TestBelow>,
                  public BMICForwardDevice
{
public:
    explicit TestBelow(const std::string& name) : m_name(name) {}
    TestBelow(const TestBelow&) = default;
    bool operator==(const Core::Device& other) const override
    {
        const TestBelow* below = dynamic_cast<const TestBelow*>(&other);
        return below && below->m_name == m_name;
    }
    std::string toStringImpl() const override { return m_name; }
    Core::OperationReturn performImpl(Core::VisitorDevice&) override { return Core::OperationReturn(); }

private:
    std::string m_name;
};

// A device without controller commands (the root, a server).
class Plain : public Common::CloneableInherit<Core::DeviceComposite, DevicePtr, Plain>
{
public:
    std::string toStringImpl() const override { return "PLAIN"; }
    Core::OperationReturn performImpl(Core::VisitorDevice&) override { return Core::OperationReturn(); }
};

class Read : public BmicCommand
{
public:
    Read()
    {
        m_request.opcode = 0x11;
        // The request points into this object, so a Read must stay alive while it is being sent;
        // its 32 bytes match the length of the simulated reply.
        m_request.data = data;
        m_request.dataLength = sizeof data;
        SetNumMaxRetries(0);
    }
    unsigned char data[32] = {0};
};

TEST(BMICForwardDevice, DriveThreeLevelsBelowSendsOnTheControllersChannel)
{
    std::unique_ptr<Sim::Machine> machine;
    std::string handle;
    // A fatal assertion inside the helper only leaves the helper; this wrapper stops the test too,
    // before machine or handle is used unset.
    ASSERT_NO_FATAL_FAILURE(SchemaTest::installRackServer(machine, handle));
    machine->Controller("ciss-a")->SetBmicReply(0x11, std::vector<std::uint8_t>(32, 0x3C));
    // Dropping whatever the setup logged lets the later count of 1 stand for the single read sent
    // below.
    machine->Controller("ciss-a")->Log().clear();

    DevicePtr root(new Plain);
    DevicePtr controller(new TestController(handle));
    ASSERT_TRUE(root->receive(controller));
    DevicePtr enclosure(new TestBelow("enclosure"));
    DevicePtr cage(new TestBelow("cage"));
    DevicePtr drive(new TestBelow("drive"));
    DevicePtr port(new TestBelow("port"));
    ASSERT_TRUE(controller->receive(enclosure));
    ASSERT_TRUE(controller->receive(port));
    ASSERT_TRUE(enclosure->receive(cage));
    ASSERT_TRUE(cage->receive(drive));

    BMICDevice& fromDrive = dynamic_cast<BMICDevice&>(*drive.get());
    BMICDevice& fromPort = dynamic_cast<BMICDevice&>(*port.get());
    EXPECT_EQ(fromPort.maxPhysicalUnits(), 1024);
    EXPECT_EQ(fromDrive.maxLogicalUnits(), 64);

    Read read;
    EXPECT_TRUE(read(fromDrive));
    EXPECT_EQ(read.data[0], 0x3C);
    ASSERT_EQ(machine->Controller("ciss-a")->Log().size(), 1u);
    ASSERT_EQ(machine->Controller("ciss-a")->Log()[0].cdb.size(), 10u);
    EXPECT_EQ(machine->Controller("ciss-a")->Log()[0].cdb[6], 0x11);

    // Written through the drive, the 2048 is read back at the controller and on a sibling branch,
    // so the size lives in one place and not in the forwarders.
    fromDrive.WriteSizeToCacheFor(0x11, 2048);
    EXPECT_EQ(dynamic_cast<ConcreteBMICDevice&>(*controller.get()).readSizeFromCacheFor(0x11), 2048u);
    EXPECT_EQ(fromPort.readSizeFromCacheFor(0x11), 2048u);

    // Taken out of the tree, the drive reaches nothing.
    cage->clear(drive);
    Read detached;
    // The local pointer still owns the drive, so fromDrive stays valid; only the path upwards is
    // gone, and the log staying at 1 shows that nothing was sent.
    EXPECT_FALSE(detached(fromDrive));
    EXPECT_EQ(machine->Controller("ciss-a")->Log().size(), 1u);
    machine->Uninstall();
}

TEST(BMICForwardDevice, DetachedForwarderAnswersNothing)
{
    TestBelow alone("alone");
    EXPECT_EQ(alone.maxLogicalUnits(), 0);
    EXPECT_EQ(alone.maxPhysicalUnits(), 0);
    Read read;
    EXPECT_FALSE(alone.sendBMICCommand(read));
    // With no controller to hold it, the 512 is dropped silently and the read answers 0.
    alone.WriteSizeToCacheFor(0x11, 512);
    EXPECT_EQ(alone.readSizeFromCacheFor(0x11), 0u);

    // A parent that takes no controller commands stops the climb too.
    DevicePtr root(new Plain);
    DevicePtr child(new TestBelow("child"));
    ASSERT_TRUE(root->receive(child));
    EXPECT_FALSE(dynamic_cast<BMICDevice&>(*child.get()).sendBMICCommand(read));
    EXPECT_EQ(dynamic_cast<BMICDevice&>(*child.get()).maxPhysicalUnits(), 0);
}

} // namespace
