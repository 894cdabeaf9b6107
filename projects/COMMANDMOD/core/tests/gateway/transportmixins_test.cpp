// The transport mix-ins: the controller's transfer-size cache, results of
// sends, the reset beside the gateway and the silence of profiling.
#include "bmiccommand.h"
#include "commandcache.h"
#include "commandtestsupport.h"
#include "scsicommand.h"
#include "transportmixins.h"

namespace {

using CommandTest::Field;
using CommandTest::LogCapture;

// Needs no simulated machine: the cache lives in the device object, and nothing is sent to the
// made-up handle.
TEST(TransferSizeCache, KeptInOpcodeOrderAndReplacedEitherWay)
{
    ConcreteBMICDevice controller("handle", 64, 256);
    EXPECT_EQ(controller.maxLogicalUnits(), 64);
    EXPECT_EQ(controller.maxPhysicalUnits(), 256);
    const unsigned char opcodes[] = {0x80, 0x11, 0x26};
    // Asking for an unknown opcode answers 0 and also adds an entry for it, which is why the three
    // opcodes appear in the cache below before any size was written.
    for (unsigned char opcode : opcodes)
        EXPECT_EQ(controller.readSizeFromCacheFor(opcode), 0u);
    EXPECT_EQ(controller.readSizeFromCacheFor(0x11), 0u);
    std::vector<unsigned char> order;
    for (const auto& entry : controller.SizeCache())
        order.push_back(entry.first);
    // Asked for as 0x80, 0x11, 0x26 and kept in ascending order; the repeated question about 0x11
    // added no second entry.
    EXPECT_EQ(order, (std::vector<unsigned char>{0x11, 0x26, 0x80}));

    controller.WriteSizeToCacheFor(0x11, 4096);
    EXPECT_EQ(controller.readSizeFromCacheFor(0x11), 4096u);
    // The last size written wins, even when it is smaller: 512 replaces 4096.
    controller.WriteSizeToCacheFor(0x11, 512);
    EXPECT_EQ(controller.readSizeFromCacheFor(0x11), 512u);
    controller.WriteSizeToCacheFor(0x05, 64);
    // A size can be written for an opcode never asked for. 0x05 sorts to the front and makes the
    // fourth entry.
    EXPECT_EQ(controller.SizeCache().begin()->first, 0x05);
    EXPECT_EQ(controller.SizeCache().size(), 4u);
}

class MixinTest : public CommandTest::RackServerTest
{
};

// A bare command with a 16-byte buffer, for tests that look at the request after the send.
class Raw : public BmicCommand
{
public:
    explicit Raw(unsigned char opcode)
    {
        m_request.opcode = opcode;
        m_request.data = data;
        m_request.dataLength = sizeof data;
        // With a retry, the one queued fault would be used up and the next attempt could hide it.
        SetNumMaxRetries(0);
    }
    unsigned char data[16] = {0};
};

TEST_F(MixinTest, CheckConditionIsFalseAndTheRequestKeepsItsAnswer)
{
    ConcreteBMICDevice controllerDevice(controller, 64, 256);
    model->Faults().Push(Sim::Fault::CheckCondition(0x05, 0x24, 0x00));
    Raw command(0x11);
    // The caller lends the sense buffer to the request, so it must outlive the send.
    unsigned char sense[32] = {0};
    command.Request().sense = sense;
    command.Request().senseLength = sizeof sense;
    EXPECT_FALSE(controllerDevice.sendBMICCommand(command));
    // Status 2 is CHECK CONDITION. In fixed-format sense data the low half of byte 2 is the key
    // and byte 12 the additional code, here the injected 0x05 and 0x24.
    EXPECT_EQ(command.Request().scsiStatus, 2);
    EXPECT_EQ(sense[2] & 0x0F, 5);
    EXPECT_EQ(sense[12], 0x24);
    EXPECT_EQ(controllerDevice.handle(), controller);
}

TEST_F(MixinTest, ProfilingOffWritesNoLine)
{
    LogCapture log;
    ConcreteBMICDevice controllerDevice(controller, 64, 256);
    model->SetBmicReply(0x11, std::vector<std::uint8_t>(16, 1));
    Raw command(0x11);
    // The command has to succeed, so that the missing line is not owed to a send that failed.
    EXPECT_TRUE(command(controllerDevice));
    EXPECT_EQ(log.Count("took"), 0u);
}

TEST_F(MixinTest, ResetPassesOneByteBesideTheGateway)
{
    std::string aacraid;
    for (const std::string& handle : controllers)
        if (Field(handle, Core::SysMod::SPID_DRIVER_ID) == "aacraid")
            aacraid = handle;
    ASSERT_FALSE(aacraid.empty());
    // The reset must reach the adapter with the command cache on as well.
    SetCommandCacheState(true);
    ConcreteSCSIDevice device(aacraid);
    std::shared_ptr<Sim::AacraidAdapter> found;
    // The adapter is looked up under several possible ids; the last one that exists is used.
    for (const char* id : {"aac0", "aac-a", "aacraid0", "aac"})
        if (machine->Aacraid(id))
            found = machine->Aacraid(id);
    ASSERT_TRUE(found);
    // Leaves the reset as the sole entry to be expected.
    found->Log().clear();
    EXPECT_TRUE(device.sendControllerResetCommand(0x02));
    ASSERT_EQ(found->Log().size(), 1u);
    EXPECT_EQ(found->Log()[0].route, "RESET");
    EXPECT_EQ(found->Log()[0].raw, std::vector<std::uint8_t>{0x02});
}

TEST(SmpCapability, AnsweredFromTheHandleAlone)
{
    Core::SysMod::DevicePropertyTable table;
    table[Core::SysMod::SPID_DEVICE_TYPE] = "EXPANDER";
    table[Core::SysMod::SPID_PROTOCOL] = "2";
    // The node does not exist, so an answer that depended on opening it could not be true.
    // Changing the protocol alone then turns the answer.
    table[Core::SysMod::SPID_DEVICE_NODE] = "/dev/does-not-exist";
    EXPECT_TRUE(ConcreteSCSIDevice(Core::SysMod::toDeviceInfo(table)).CanSendSMPCommand());
    table[Core::SysMod::SPID_PROTOCOL] = "9";
    EXPECT_FALSE(ConcreteSCSIDevice(Core::SysMod::toDeviceInfo(table)).CanSendSMPCommand());
}

} // namespace
