// SCSI commands through the mix-in, the gateway and the CISS route to a
// drive behind the rack server's controller.
#include "commandtestsupport.h"
#include "scsicommand.h"
#include "transportmixins.h"

#include <cerrno>
#include <cstddef>

namespace {

// Where the command base keeps its members, seen from the command.
class TestUnitReady : public CommandTest::BareTestUnitReady
{
public:
    // Byte distance from the start of the object. It is measured on a live command because the
    // members are reached through the derived class.
    std::size_t Offset(const void* member) const
    {
        return static_cast<std::size_t>(static_cast<const char*>(member) - reinterpret_cast<const char*>(this));
    }
    std::size_t RequestOffset() const { return Offset(&m_request); }
    std::size_t NoCacheOffset() const { return Offset(&m_noCache); }
    std::size_t PassThroughOffset() const { return Offset(&m_passThrough); }
    std::size_t TimeoutOffset() const { return Offset(&m_timeout); }
};

class ScsiCommandTest : public CommandTest::RackServerTest
{
protected:
    void SetUp() override
    {
        RackServerTest::SetUp();
        drive = Drive("0000000000000001");
        // Stops here on an empty handle, so no test opens a device with one.
        ASSERT_FALSE(drive.empty());
        // The same drive from the other side: commands go out through the handle, while faults are
        // queued on this model.
        disk = machine->Disk("ciss-a:disk0");
    }
    std::string drive;
    std::shared_ptr<Sim::ScsiDisk> disk;
};

// These numbers are a binary contract: code built against the same header finds the members at
// these places, so adding, moving or resizing one breaks it. The two flags take bytes 96 and 97,
// padding brings the timeout to 100, and its four bytes end the object at 104.
TEST(ScsiCommandLayout, SharedWithTheClientLibrary)
{
    TestUnitReady command;
    EXPECT_EQ(command.RequestOffset(), 32u);
    EXPECT_EQ(command.NoCacheOffset(), 96u);
    EXPECT_EQ(command.PassThroughOffset(), 97u);
    EXPECT_EQ(command.TimeoutOffset(), 100u);
    EXPECT_EQ(sizeof(ScsiCommand), 104u);
}

TEST_F(ScsiCommandTest, SenseIsDecodedByItsResponseCode)
{
    // Codes 0x70 and 0xF0 keep the key in byte 2 and the ASC and ASCQ in bytes 12 and 13; 0x72
    // keeps them in bytes 1 to 3, with descriptors from byte 8. The key information is the last
    // two of the three key-specific bytes: 0x80, 0x00, 0x20 gives 0x0020. It is read from a
    // descriptor of type 0x02, so the type 0x01 row expects 0 although its bytes are the same.
    // Sense too short to hold a field gives 0.
    struct Case
    {
        const char* name;
        Sim::Fault fault;
        unsigned char key, asc, ascq;
        unsigned short keyInfo;
    } cases[] = {
        {"fixed", Sim::Fault::CheckCondition(0x05, 0x24, 0x00), 5, 0x24, 0, 0},
        {"fixed, valid bit", Sim::Fault::CheckCondition({0xF0, 0, 0x03, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x11, 0x04, 0,
                                                         0x80, 0x00, 0x20}),
         3, 0x11, 4, 0x0020},
        {"descriptor, key-specific first", Sim::Fault::CheckCondition({0x72, 0x05, 0x26, 0x02, 0, 0, 0, 8, 0x02, 0x06,
                                                                       0, 0, 0xC0, 0x00, 0x05, 0}),
         5, 0x26, 2, 0x0005},
        {"descriptor, other first", Sim::Fault::CheckCondition({0x72, 0x04, 0x44, 0x00, 0, 0, 0, 8, 0x01, 0x0A, 0, 0,
                                                                0xC0, 0x00, 0x05, 0}),
         4, 0x44, 0, 0},
        {"one sense byte", Sim::Fault::CheckCondition(std::vector<std::uint8_t>{0x70}), 0, 0, 0, 0},
        {"no sense", Sim::Fault::CheckCondition(std::vector<std::uint8_t>{}), 0, 0, 0, 0},
    };
    ConcreteSCSIDevice device(drive);
    for (const Case& c : cases) {
        disk->Faults().Push(c.fault);
        // A new command for each row, so nothing decoded from the row before can pass for this
        // one's result.
        TestUnitReady command;
        EXPECT_FALSE(command(device)) << c.name;
        // The check condition status must arrive even when no sense bytes came with it.
        EXPECT_EQ(command.bScsiStatus(), 2) << c.name;
        EXPECT_EQ(command.bSenseKey(), c.key) << c.name;
        EXPECT_EQ(command.bASC(), c.asc) << c.name;
        EXPECT_EQ(command.bASCQ(), c.ascq) << c.name;
        EXPECT_EQ(command.wSenseKeyInfo(), c.keyInfo) << c.name;
        EXPECT_EQ(command.Request()->scsiStatus, 2) << c.name;
    }
}

TEST_F(ScsiCommandTest, FailureBelowTheDeviceThenASuccessfulSecondRun)
{
    ConcreteSCSIDevice device(drive);
    disk->Faults().Push(Sim::Fault::Errno(EIO));
    TestUnitReady command;
    command.SetTimeout(15);
    EXPECT_FALSE(command(device));
    EXPECT_EQ(command.i32LowLevelStatus(), EIO);
    EXPECT_FALSE(command.hasStatusDescription() && std::string(command.statusDescription()) != "ATTR_VALUE_STATUS_COMMUNICATION_ERROR");
    EXPECT_STREQ(command.statusDescription(), "ATTR_VALUE_STATUS_COMMUNICATION_ERROR");
    EXPECT_EQ(command.Request()->timeout, 15u);

    // The same object runs again: the fault served one command, and the EIO of the first run must
    // be cleared, while the timeout set once is kept.
    EXPECT_TRUE(command(device));
    EXPECT_EQ(command.i32LowLevelStatus(), 0);
    EXPECT_STREQ(command.statusDescription(), "ATTR_VALUE_STATUS_SUCCESS");
    EXPECT_EQ(command.Request()->timeout, 15u);
    // After a good run the request must not keep a pointer to sense data.
    EXPECT_EQ(command.Request()->sense, nullptr);

    TestUnitReady untimed;
    EXPECT_TRUE(untimed(device));
    // Without SetTimeout the request carries 0.
    EXPECT_EQ(untimed.Request()->timeout, 0u);
}

TEST_F(ScsiCommandTest, LogicalIoAndSmpCommandsReportFailureByResult)
{
    // A logical drive's block device that is not there.
    ConcreteLogicalIODevice missing(CommandTest::Field(drive, 0) + "\r\n\r\n\r\n\r\n/dev/nothing-here");
    unsigned char block[512] = {0};
    LogicalIOCommand read(false, block, sizeof block, 512, 0);
    EXPECT_FALSE(read(missing));
    // The direction is filled in although the device could not be reached; false as the first
    // argument means a read.
    EXPECT_EQ(read.Request()->transferType, Interface::SysMod::Command::TRANSFER_FROM_DEVICE);

    ConcreteSCSIDevice notExpander(drive);
    EXPECT_FALSE(notExpander.CanSendSMPCommand());
    // A drive behind the CISS driver: its big pass-through's 31 chunks of
    // 128000 bytes.
    EXPECT_EQ(notExpander.bufferSizeLimit(), 3968000u);
}

} // namespace
