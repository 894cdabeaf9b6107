// Identify physical drive (15h) from a drive deep below its controller: the
// command climbs to the controller's channel, addresses the drive by number
// and LUN, and the reply (or zeros) always reaches the caller.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "arraycontroller.h"
#include "bmicforwarddevice.h"
#include "cloneableinherit.h"
#include "devicecomposite.h"
#include "modroot.h"
#include "physicaldrive.h"
#include "physicaldrivenames.h"
#include "schemaclasstestsupport.h"
#include "simfault.h"
#include "simmachine.h"
#include "vornmodnames.h"

namespace {

typedef Common::shared_ptr<Core::Device> DevicePtr;
namespace Status = Interface::VORNMod::OperationReturn;

// An enclosure or a drive cage: only forwards controller commands.
class Forwarder : public Common::CloneableInherit<Core::DeviceComposite, DevicePtr, Forwarder>,
                  public BMICForwardDevice {
public:
    explicit Forwarder(const std::string& name) : m_name(name) {}
    std::string toStringImpl() const override { return m_name; }
    Core::OperationReturn performImpl(Core::VisitorDevice&) override { return Core::OperationReturn(); }

private:
    std::string m_name;
};

// A command sent by the drive has to climb through the cage and the enclosure, neither of which
// has a handle, before it meets the controller device that does. The machine is installed first
// because the controller device is built from the handle it returns.
class IdentifyPhysicalDrive : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string handle;
        // A fatal assertion inside a helper only leaves the helper; this wrapper makes SetUp stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(SchemaTest::installRackServer(m_machine, handle));
        // Borrowed pointer: get() passes no ownership, so it must not be used once the simulated
        // controller is gone.
        m_sim = m_machine->Controller("ciss-a").get();
        ASSERT_NE(m_sim, nullptr);

        m_root = (new Schema::ModRoot())->getDevicePtr();
        // The typed pointer is kept beside the owning one made next, because the size cache is
        // read through ArrayController. It must not be deleted by hand.
        m_controllerDevice = new Schema::ArrayController(handle, 64, 1024, "SIM");
        m_controller = DevicePtr(m_controllerDevice);
        ASSERT_TRUE(m_root->receive(m_controller));
        DevicePtr enclosure(new Forwarder("E"));
        DevicePtr cage(new Forwarder("C"));
        // The two bytes of 0x0102 differ, so a test can tell the low one (0x02) from the high one
        // (0x01) in the command.
        m_drive = DevicePtr(new Schema::PhysicalDrive("", 0x0102, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 1));
        ASSERT_TRUE(m_controller->receive(enclosure));
        ASSERT_TRUE(enclosure->receive(cage));
        ASSERT_TRUE(cage->receive(m_drive));

        // The controller answers a SAS solid-state drive with 4K blocks.
        m_sim->SetBmicAnswer(0x15, [](Sim::ArrayController&, const Sim::ScsiCommand& command) {
            Sim::ScsiReply reply;
            std::vector<std::uint8_t> data(3072, 0);
            // Low byte first: 0x00 then 0x10 makes 0x1000, which is 4096.
            data[2] = 0x00;
            data[3] = 0x10;    // 4096-byte blocks
            data[116] = 1;     // solid state
            data[120] = 2;     // SAS
            // The reply never exceeds what the command asked for; a shorter request gets only the
            // start of the 3072 bytes.
            data.resize(std::min<std::size_t>(data.size(), command.dataInLength));
            reply.dataIn = data;
            return reply;
        });
        // The first test expects exactly one logged command, so anything logged during set-up has
        // to go.
        m_sim->Log().clear();
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, when there may be no
        // machine yet.
        if (m_machine)
            m_machine->Uninstall();
    }

    std::unique_ptr<Sim::Machine> m_machine;
    Sim::ArrayController* m_sim = nullptr;
    DevicePtr m_root;
    Schema::ArrayController* m_controllerDevice = nullptr;
    DevicePtr m_controller;
    DevicePtr m_drive;
};

} // namespace

TEST_F(IdentifyPhysicalDrive, ReachesTheControllerWithDriveNumberAndLunAndCachesTheSize)
{
    Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> status;
    Core::OperationReturn result = Schema::PhysicalDrive::identifyPhysicalDrive(
        m_drive, dynamic_cast<BMICDevice&>(*m_drive), 0x0102, status, 1);
    EXPECT_EQ(result.getValueFor(Status::ATTR_NAME_STATUS), Status::ATTR_VALUE_STATUS_SUCCESS);

    // One entry means the two forwarders in between sent nothing of their own. The assertion is
    // fatal because the next line indexes the log.
    ASSERT_EQ(m_sim->Log().size(), 1u);
    const std::vector<std::uint8_t>& cdb = m_sim->Log()[0].cdb;
    ASSERT_EQ(cdb.size(), 10u);
    EXPECT_EQ(cdb[6], 0x15);
    EXPECT_EQ(cdb[2], 0x02) << "low byte of the drive number";
    EXPECT_EQ(cdb[9], 0x01) << "high byte of the drive number";
    EXPECT_EQ(cdb[3], 0x01) << "LUN";
    // The size is kept on the controller device under the opcode, not on the drive that asked.
    EXPECT_EQ(m_controllerDevice->readSizeFromCacheFor(0x15), 3072u);

    EXPECT_EQ(status->wLogicalBlockSize, 4096);
    EXPECT_EQ(Schema::PhysicalDrive::interfaceTypeEx(status),
              Interface::StorageMod::PhysicalDrive::ATTR_VALUE_INTERFACE_SAS_SSD_4K);
}

TEST_F(IdentifyPhysicalDrive, AFailedCommandIsReportedAndLeavesNoStaleData)
{
    Common::copy_ptr<_PHYSICAL_DRIVE_STATUS> status;
    status->wLogicalBlockSize = 512;  // from an earlier drive
    m_sim->Faults().Push(Sim::Fault::ControllerStatus(4));
    Core::OperationReturn result = Schema::PhysicalDrive::identifyPhysicalDrive(
        m_drive, dynamic_cast<BMICDevice&>(*m_drive), 0x0102, status, 0);
    EXPECT_NE(result.getValueFor(Status::ATTR_NAME_STATUS), Status::ATTR_VALUE_STATUS_SUCCESS);
    EXPECT_FALSE(static_cast<bool>(result));
    EXPECT_EQ(status->wLogicalBlockSize, 0) << "no usable drive answered";

    // A drive outside the tree reaches no controller.
    DevicePtr alone(new Schema::PhysicalDrive("", 3, Schema::PhysicalDrive::DRIVE_TYPE_DATA, 0));
    // The failed call above left 0 here, so a non-zero value is put back; otherwise the check
    // below would pass even if nothing were cleared.
    status->wLogicalBlockSize = 512;
    result = Schema::PhysicalDrive::identifyPhysicalDrive(alone, dynamic_cast<BMICDevice&>(*alone), 3, status, 0);
    EXPECT_FALSE(static_cast<bool>(result));
    EXPECT_EQ(status->wLogicalBlockSize, 0);
}
