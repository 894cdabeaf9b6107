// Controller commands on the rack server's CISS controller: resends, pauses,
// statuses and the CDB that reaches the controller.
#include "bmiccommand.h"
#include "commandtestsupport.h"
#include "transportmixins.h"

#include <cerrno>
#include <cstring>

namespace {

using CommandTest::LogCapture;

// A controller read of `opcode` into a buffer of its own.
class ControllerRead : public BmicCommand
{
public:
    // The 0xEE fill makes bytes that no reply has written recognisable. The request points into
    // `buffer`, so the vector must not be resized afterwards.
    explicit ControllerRead(unsigned char opcode, unsigned int length = 64, unsigned int parameter = 0,
                            unsigned short index = 0)
        : buffer(length, 0xEE)
    {
        m_request.transferType = Interface::SysMod::Command::TRANSFER_FROM_DEVICE;
        m_request.opcode = opcode;
        m_request.parameter = parameter;
        m_request.index = index;
        m_request.data = buffer.data();
        m_request.dataLength = length;
    }
    // Counts the calls, so tests can check that post-processing runs once per command, however
    // many sends it took.
    void PostProcessCommand() override { ++postProcessed; }
    std::vector<unsigned char> buffer;
    int postProcessed = 0;
};

// Prepares a 64-byte reply of 0x5A for opcode 0x11, which differs from the 0xEE fill of
// ControllerRead. Recorded sleeps are cleared after the base set-up, so that tests count only
// their own.
class BmicCommandTest : public CommandTest::RackServerTest
{
protected:
    void SetUp() override
    {
        RackServerTest::SetUp();
        model->SetBmicReply(0x11, std::vector<std::uint8_t>(64, 0x5A));
        machine->Platform().ClearSleeps();
        device.reset(new ConcreteBMICDevice(controller, 64, 256));
    }
    std::unique_ptr<ConcreteBMICDevice> device;
};

// The first send plus 60 resends make 61 sends. The retry line and the pause of 2000 follow each
// of them, the last one included, so both also number 61.
TEST_F(BmicCommandTest, NotReadyOnEverySendIsResentSixtyTimesWithLinesAndPauses)
{
    Sim::Fault notReady = Sim::Fault::CheckCondition(0x02, 0x04, 0x01);
    // More than the 61 sends need, so the fault cannot run out and let one succeed.
    notReady.remaining = 100;
    model->Faults().Push(notReady);
    LogCapture log;
    ControllerRead command(0x11);
    EXPECT_FALSE(command(*device));
    EXPECT_EQ(BmicCommands().size(), 61u);
    EXPECT_EQ(log.Count("BMIC COMMAND RETRY"), 61u);
    EXPECT_EQ(machine->Platform().Sleeps(), std::vector<unsigned int>(61, 2000));
    EXPECT_EQ(command.bScsiStatus(), 2);
    EXPECT_EQ(command.bSenseKey(), 2);
    EXPECT_EQ(command.bASC(), 4);
    EXPECT_EQ(command.postProcessed, 1);
}

// A maximum of zero turns off the line and the pause as well as the resend, although the answer is
// again not ready.
TEST_F(BmicCommandTest, MaximumZeroSendsOnceWithoutLineOrPause)
{
    model->Faults().Push(Sim::Fault::CheckCondition(0x02, 0x04, 0x00));
    LogCapture log;
    ControllerRead command(0x11);
    command.SetNumMaxRetries(0);
    EXPECT_FALSE(command(*device));
    EXPECT_EQ(BmicCommands().size(), 1u);
    EXPECT_EQ(log.Count("BMIC COMMAND RETRY"), 0u);
    EXPECT_TRUE(machine->Platform().Sleeps().empty());
}

// The single fault is used up by the first send. The second send fills the buffer with 0x5A, and
// the final description tells of success, not of the earlier attention.
TEST_F(BmicCommandTest, UnitAttentionThenGoodAnswerTakesTwoSends)
{
    model->Faults().Push(Sim::Fault::CheckCondition(0x06, 0x29, 0x00));
    LogCapture log;
    ControllerRead command(0x11);
    EXPECT_TRUE(command(*device));
    EXPECT_EQ(BmicCommands().size(), 2u);
    EXPECT_EQ(log.Count("BMIC COMMAND RETRY"), 1u);
    EXPECT_EQ(machine->Platform().Sleeps(), std::vector<unsigned int>{2000});
    EXPECT_EQ(command.buffer, std::vector<unsigned char>(64, 0x5A));
    EXPECT_STREQ(command.statusDescription(), "ATTR_VALUE_STATUS_SUCCESS");
}

// Descriptor-format sense, response code 0x72, has the key in byte 1, where fixed format has it in
// byte 2. The retry decision has to read both.
TEST_F(BmicCommandTest, DescriptorFormatNotReadyIsResentToo)
{
    model->Faults().Push(Sim::Fault::CheckCondition({0x72, 0x02, 0x04, 0x01, 0, 0, 0, 0}));
    ControllerRead command(0x11);
    EXPECT_TRUE(command(*device));
    EXPECT_EQ(BmicCommands().size(), 2u);
}

TEST_F(BmicCommandTest, ResendIsJudgedByThisSendsSenseNotAnEarlierOne)
{
    // A UNIT ATTENTION, then a CHECK CONDITION that returns no sense at all:
    // the second answer must not be taken for another UNIT ATTENTION.
    model->Faults().Push(Sim::Fault::CheckCondition(0x06, 0x29, 0x00));
    model->Faults().Push(Sim::Fault::CheckCondition(std::vector<std::uint8_t>{}));
    ControllerRead command(0x11);
    EXPECT_FALSE(command(*device));
    EXPECT_EQ(BmicCommands().size(), 2u);
    // Zero shows that the key 6 of the first answer was cleared before the second one was judged.
    EXPECT_EQ(command.bSenseKey(), 0);
}

// Each case is sent once and post-processed once. The system error shows only in the low-level
// status, and a data underrun, command status 2, still counts as success.
TEST_F(BmicCommandTest, AnswersThatAreNotResent)
{
    struct Case
    {
        const char* name;
        Sim::Fault fault;
        bool result;
        int lowLevel;
        unsigned short commandStatus;
        unsigned char key, asc;
    } cases[] = {
        {"illegal request 24h", Sim::Fault::CheckCondition(0x05, 0x24, 0x00), false, 0, 1, 5, 0x24},
        {"ioctl error", Sim::Fault::Errno(EIO), false, EIO, 0, 0, 0},
        {"data underrun", Sim::Fault::ControllerStatus(2), true, 0, 2, 0, 0},
    };
    for (const Case& c : cases) {
        // Without this, the count of sent commands would include those of the previous cases.
        model->Log().clear();
        model->Faults().Push(c.fault);
        ControllerRead command(0x11);
        EXPECT_EQ(command(*device), c.result) << c.name;
        EXPECT_EQ(BmicCommands().size(), 1u) << c.name;
        EXPECT_EQ(command.i32LowLevelStatus(), c.lowLevel) << c.name;
        EXPECT_EQ(command.wCommandStatus(), c.commandStatus) << c.name;
        EXPECT_EQ(command.bSenseKey(), c.key) << c.name;
        EXPECT_EQ(command.bASC(), c.asc) << c.name;
        EXPECT_EQ(command.postProcessed, 1) << c.name;
    }
    // No case may have paused, since pauses belong to resends.
    EXPECT_TRUE(machine->Platform().Sleeps().empty());
}

// Index 0xA15B is split: its low byte 0x5B goes to CDB byte 1 and its high byte 0xA1 to byte 9.
// The parameter fills bytes 2 to 5 with the high byte first, the opcode is byte 6, and length 64
// is 0x00, 0x40 in bytes 7 and 8.
TEST_F(BmicCommandTest, ControllerCdbCarriesOpcodeParameterIndexAndLength)
{
    ControllerRead read(0x11, 64, 0x01020304, 0xA15B);
    read.SetTimeout(45);
    EXPECT_TRUE(read(*device));
    ControllerRead write(0x27, 512);
    write.Request().transferType = Interface::SysMod::Command::TRANSFER_TO_DEVICE;
    // An override the CDB's 16-bit size field cannot hold (or beyond the
    // buffer) is refused unsent, never cut to its low 16 bits.
    write.Request().sizeOverride = 0x10200;
    // The low 16 bits of 0x10200 are 0x200, exactly the buffer's 512 bytes, so a cut value would
    // look valid. The count of one below shows that nothing was sent.
    EXPECT_FALSE(write(*device));
    EXPECT_EQ(BmicCommands().size(), 1u);
    write.Request().transferType = Interface::SysMod::Command::TRANSFER_TO_DEVICE;
    write.Request().sizeOverride = 0x200;
    // The result is left unchecked; only the CDB that reached the controller matters here.
    write(*device);
    std::vector<Sim::CommandRecord> sent = BmicCommands();
    // The read and the accepted write; the refused write left no record.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].cdb, (std::vector<std::uint8_t>{0x26, 0x5B, 0x01, 0x02, 0x03, 0x04, 0x11, 0x00, 0x40, 0xA1}));
    EXPECT_EQ(sent[1].cdb, (std::vector<std::uint8_t>{0x27, 0x00, 0, 0, 0, 0, 0x27, 0x02, 0x00, 0x00}));
    EXPECT_EQ(read.Request().timeout, 45u);
}

} // namespace
