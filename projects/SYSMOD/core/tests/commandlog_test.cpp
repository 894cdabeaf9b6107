// The command log lines, byte for byte, as the transports write them.
#include "commandlog.h"
#include "csmicommandhandler.h"
#include "simaacraidnode.h"
#include "simcissnode.h"
#include "simcsminode.h"
#include "simscsidisk.h"
#include "simscsigenericnode.h"
#include "sysmodcommand.h"
#include "sysmodtestsupport.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace Core::SysMod;
using namespace Interface::SysMod::Command;
using SysModTest::Handle;
using SysModTest::LogCapture;

namespace {

// Lines keep their order, so callers can compare the result with an exact list. A line shorter
// than the prefix simply does not match, because compare at position 0 takes what is there and
// does not throw.
std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& prefix)
{
    std::vector<std::string> picked;
    for (const std::string& line : lines)
        if (line.compare(0, prefix.size(), prefix) == 0)
            picked.push_back(line);
    return picked;
}

// One simulated disk is reachable by three routes: through a controller on /dev/sg1, directly on
// /dev/sg2, and through a CSMI adapter. The tests can send the same CDB down different routes and
// compare the lines each one writes.
class CommandLogTest : public SysModTest::SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        controller = std::make_shared<Sim::ArrayController>();
        // The reply is as long as the buffer ControllerLines reads with this opcode, 1024 bytes,
        // which is the DBS value expected there.
        controller->SetBmicReply(0x11, std::vector<std::uint8_t>(1024, 1));
        drive = std::make_shared<Sim::ScsiDisk>();
        controller->AddTarget(Sim::ParseAddress("0000004000000000"), drive);
        platform.AddNode("/dev/sg1", std::make_shared<Sim::CissNode>(controller, false));
        platform.AddNode("/dev/sg2", std::make_shared<Sim::ScsiGenericNode>(drive, false));
        adapter = std::make_shared<Sim::CsmiAdapter>();
        adapter->AddTarget(Sim::ParseAddress("5000C50012345678"), drive);
        // The phy carries the same address as the target added above. The CSMI test names it
        // again, both in its handle and as eight raw bytes, so all of these must change together.
        AttachPhy(*adapter, "5000C50012345678");
        AddCsmiNode(0, adapter);
    }

    std::shared_ptr<Sim::ArrayController> controller;
    std::shared_ptr<Sim::ScsiDisk> drive;
    std::shared_ptr<Sim::CsmiAdapter> adapter;
};

// The sense length is fixed at 32, so a non-null sense must point to at least 32 bytes. This is
// also where SBS:32 in the expected lines comes from.
SCSIRequest Request(unsigned char* cdb, std::uint8_t cdbLength, EnTransferType transfer, unsigned char* data,
                    std::uint32_t length, unsigned char* sense)
{
    return SysModTest::ScsiRequest(cdb, cdbLength, transfer, data, length, sense, 32);
}

} // namespace

TEST_F(CommandLogTest, NothingIsWrittenWithoutAStreamOrWhilePaused)
{
    EXPECT_FALSE(CheckCommandLogActive());
    LogCapture log(0xFFFF);
    EXPECT_TRUE(CheckCommandLogActive());
    // Pause is a static call, so the paused state does not belong to the capture object. Resume
    // has to follow it, or later tests would run with logging still paused.
    Common::DebugLogger::Pause();
    EXPECT_FALSE(CheckCommandLogActive());
    unsigned char cdb[6] = {0x12, 0, 0, 0, 0xFF, 0};
    unsigned char data[255];
    SCSIRequest request = Request(cdb, 6, TRANSFER_FROM_DEVICE, data, sizeof data, nullptr);
    // The result is not checked, since the test only asks whether the attempt left any lines.
    SendSCSICommand(Handle({{SPID_DEVICE_NODE, "/dev/sg2"}, {SPID_PROTOCOL, "5"}}), request);
    Common::DebugLogger::Resume();
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(CommandLogTest, ControllerLines)
{
    LogCapture log(16);
    unsigned char data[1024];
    BMICRequest request = SysModTest::BmicRequest(0x11, data, sizeof data, 0);
    std::string handle = Handle({{SPID_DEVICE_NODE, "/dev/sg1"}, {SPID_PROTOCOL, "0"},
                                 {SPID_PROTOCOL_ADDRESS, "CISS:0000000000000000"}});
    ASSERT_TRUE(SendBMICCommand(handle, request));
    // A nonzero override changes how the size is printed: the line shows (Blocks)8 in place of the
    // 1024 bytes, although dataLength is unchanged.
    request.sizeOverride = 8;
    // The raw value 1 has no direction text, so the line ends up with an empty Dir field rather
    // than being dropped.
    request.transferType = static_cast<EnTransferType>(1);
    SendBMICCommand(handle, request);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"BMIC(11,00000000) Dir:In,DBS:1024", "BMIC(11) Status:OK",
                                                     "BMIC(11,00000000) Dir:,DBS:(Blocks)8", "BMIC(11) Status:OK"}));
}

TEST_F(CommandLogTest, ScsiAndPassThroughLinesReachAStreamOfMask32Only)
{
    LogCapture log(32);
    unsigned char cdb[6] = {0x12, 0, 0, 0, 0xFF, 0};
    unsigned char data[255];
    unsigned char sense[32];
    SCSIRequest request = Request(cdb, 6, TRANSFER_FROM_DEVICE, data, sizeof data, sense);
    ASSERT_TRUE(SendSCSICommand(Handle({{SPID_DEVICE_NODE, "/dev/sg2"}, {SPID_PROTOCOL, "5"}}), request));
    // The opening parenthesis belongs to the prefix: "SCSI(" leaves out the SCSIPT lines that
    // share this mask. Each CDB byte prints as two hex digits, so 12 00 00 00 FF 00 becomes
    // 12000000FF00.
    EXPECT_EQ(Starting(log.Lines(), "SCSI("),
              (std::vector<std::string>{"SCSI(12000000FF00)", "SCSI(12000000FF00) Status:OK,bStatus:0,LLCode:0x00000000"}));

    std::string drive = Handle({{SPID_DEVICE_NODE, "/dev/sg1"}, {SPID_PROTOCOL, "0"},
                                {SPID_PROTOCOL_ADDRESS, "CISS:0000004000000000"}});
    // DBS follows the buffer length passed here, 36, and not the allocation length in the CDB,
    // which is still 0xFF.
    request = Request(cdb, 6, TRANSFER_FROM_DEVICE, data, 36, sense);
    ASSERT_TRUE(SendSCSICommand(drive, request));
    // Errno 5 is queued on the controller and on its node before the second send. It comes back as
    // LLCode:0x00000005, a field that the successful pass-through line does not have.
    controller->Faults().Push(Sim::Fault::Errno(5));
    platform.Node("/dev/sg1")->Faults().Push(Sim::Fault::Errno(5));
    request = Request(cdb, 6, TRANSFER_FROM_DEVICE, data, 36, sense);
    EXPECT_FALSE(SendSCSICommand(drive, request));
    EXPECT_EQ(Starting(log.Lines(), "SCSIPT("),
              (std::vector<std::string>{"SCSIPT(12000000FF00) Dir:In,DBS:36,SBS:32", "SCSIPT(12000000FF00) Status:OK,DBS:36",
                                        "SCSIPT(12000000FF00) Dir:In,DBS:36,SBS:32",
                                        "SCSIPT(12000000FF00) Status:Failed,LLCode:0x00000005,DBS:36"}));
    EXPECT_TRUE(Starting(log.Lines(), "BMIC(").empty());
    EXPECT_TRUE(Starting(log.Lines(), "CSMIPT(").empty());
}

TEST_F(CommandLogTest, CsmiPassThroughLinesAlsoWhenTheNodeIsMissing)
{
    LogCapture log(64);
    // The allocation length 36 is 0x24, hence 120000002400 in the lines below.
    unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
    unsigned char data[36];
    unsigned char sense[32];
    SCSIRequest request = Request(cdb, 6, TRANSFER_FROM_DEVICE, data, sizeof data, sense);
    std::string handle = Handle({{SPID_DEVICE_NODE, "/dev/mpt2ctl:CSMIDEVID:0"}, {SPID_PROTOCOL, "3"},
                                 {SPID_PROTOCOL_ADDRESS, "CSMI:3:5000C50012345678"}});
    ASSERT_TRUE(SendSCSICommand(handle, request));
    // The handler writes both lines even when its node did not open.
    platform.RemoveNode("/dev/mpt2ctl");
    // The node is constructed after its removal, so the open fails with errno 2, no such file.
    // That value appears both in m_lastError and as LLCode:00000002.
    OpenDeviceNode node(std::string("/dev/mpt2ctl:CSMIDEVID:0"), false);
    CSMICommandHandler handler(false);
    // This is the binary form of CSMI:3:5000C50012345678 in the handle above, so both sends must
    // print the same Address field.
    CSMIAddress address = {3, {0x50, 0x00, 0xC5, 0x00, 0x12, 0x34, 0x56, 0x78}};
    unsigned int length = sizeof data;
    unsigned int senseLength = sizeof sense;
    unsigned char status = 0;
    EXPECT_FALSE(handler.SendCSMISSPPassthruCommand(node, TRANSFER_FROM_DEVICE, address, cdb, 6, data, length, sense,
                                                    senseLength, status));
    EXPECT_EQ(handler.m_lastError, 2u);
    // The closing CSMIPT line has a comma after the parenthesis and an LLCode without 0x, unlike
    // the SCSIPT one. The comparison is exact, so these differences have to stay.
    EXPECT_EQ(Starting(log.Lines(), "CSMIPT("),
              (std::vector<std::string>{
                  "CSMIPT(120000002400) Address:03,5000C50012345678,Dir:In,DBS:36,SBS:32",
                  "CSMIPT(120000002400),Status:OK,DBS:36,bStatus:0,LLCode:00000000",
                  "CSMIPT(120000002400) Address:03,5000C50012345678,Dir:In,DBS:36,SBS:32",
                  "CSMIPT(120000002400),Status:Failed,DBS:36,bStatus:0,LLCode:00000002"}));
}

// Calls the line writers directly, with no device involved, to reach argument values that the
// other tests do not send.
TEST_F(CommandLogTest, PiecesOfTheLines)
{
    LogCapture log(0xFF);
    // A null CDB prints as empty parentheses even though the length says 6, so the pointer must be
    // tested before any byte is read.
    BeginLogPTSCSICommand(static_cast<EnTransferType>(3), nullptr, 6, 0, 0);
    // The code prints as 32 unsigned bits, which turns -1 into 0xFFFFFFFF.
    EndLogPTSCSICommand(false, nullptr, 0, 512, -1);
    unsigned char cdb[2] = {0xAB, 0xCD};
    unsigned char sas[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    BeginLogPTCSMICommand(0xFE, sas, TRANSFER_BIDIRECTIONAL, cdb, 2, 4, 0);
    BeginLogPTSCSICommand(TRANSFER_NONE, cdb, 2, 0, 18);
    BeginLogPTSCSICommand(TRANSFER_TO_DEVICE, cdb, 2, 0, 18);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"SCSIPT() Dir:,DBS:0,SBS:0",
                                                     "SCSIPT() Status:Failed,LLCode:0xFFFFFFFF,DBS:512",
                                                     "CSMIPT(ABCD) Address:FE,0102030405060708,Dir:InOut,DBS:4,SBS:0",
                                                     "SCSIPT(ABCD) Dir:None,DBS:0,SBS:18",
                                                     "SCSIPT(ABCD) Dir:Out,DBS:0,SBS:18"}));
}

TEST_F(CommandLogTest, DataSentToADeviceReachesTheLogOnlyAsItsLength)
{
    auto hidden = std::make_shared<Sim::ScsiDisk>();
    auto aac = std::make_shared<Sim::AacraidAdapter>();
    auto aacController = std::make_shared<Sim::ArrayController>();
    aacController->AddTarget(Sim::ParseAddress("0000004100000000"), hidden);
    aac->AddTarget(0, 0, 0, aacController);
    platform.AddNode("/dev/aac0", std::make_shared<Sim::AacraidNode>(aac));

    LogCapture log(0xFFFF);
    unsigned char secret[512];
    // The step of 8 divides 512 evenly, giving 64 whole copies. A buffer size that is not a
    // multiple of 8 would make the last memcpy run past the end.
    for (std::size_t i = 0; i < sizeof secret; i += 8)
        std::memcpy(secret + i, "PASSWORD", 8);

    // A controller write, both ways, and a wrapped write on the aacraid carrier.
    BMICRequest bmic;
    // Zeroing first gives the fields not set below, such as sizeOverride, a defined value.
    std::memset(&bmic, 0, sizeof bmic);
    bmic.opcode = 0x27;
    bmic.data = secret;
    bmic.dataLength = sizeof secret;
    std::string controllerHandle = Handle({{SPID_DEVICE_NODE, "/dev/sg1"}, {SPID_PROTOCOL, "0"},
                                           {SPID_PROTOCOL_ADDRESS, "CISS:0000000000000000"}});
    for (EnTransferType transfer : {TRANSFER_TO_DEVICE, TRANSFER_BIDIRECTIONAL}) {
        bmic.transferType = transfer;
        SendBMICCommand(controllerHandle, bmic);
    }
    // WRITE(16) holds its block count in bytes 10 to 13, high byte first, so this writes one
    // block, matching the 512 bytes in secret.
    unsigned char write16[16] = {0x8A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0};
    SCSIRequest request = Request(write16, 16, TRANSFER_TO_DEVICE, secret, sizeof secret, nullptr);
    ASSERT_TRUE(SendSCSICommand(Handle({{SPID_DEVICE_NODE, "/dev/aac0"}, {SPID_PROTOCOL, "2"},
                                        {SPID_PROTOCOL_ADDRESS, "CISS:0000004100000000"},
                                        {SPID_PARENT_PROTOCOL_ADDRESS, "SCSI:0:0:0"}}),
                                request));
    // Shows that the write really reached the disk, so the searches below examine a command that
    // was carried out.
    EXPECT_EQ(hidden->Log().size(), 1u);
    // The payload is looked for as plain text, as spaced hex and as packed hex. The hex forms use
    // only the first four letters, 50 41 53 53 for PASS, so a dump that breaks off after them is
    // still found.
    EXPECT_EQ(log.Text().find("PASSWORD"), std::string::npos);
    EXPECT_EQ(log.Text().find("50 41 53 53"), std::string::npos);
    EXPECT_EQ(log.Text().find("50415353"), std::string::npos);
    EXPECT_NE(log.Text().find("512 bytes"), std::string::npos);

    // What the device answers is dumped.
    unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
    unsigned char data[36];
    SCSIRequest inquiry = Request(cdb, 6, TRANSFER_FROM_DEVICE, data, sizeof data, nullptr);
    ASSERT_TRUE(SendSCSICommand(Handle({{SPID_DEVICE_NODE, "/dev/sg1"}, {SPID_PROTOCOL, "0"},
                                        {SPID_PROTOCOL_ADDRESS, "CISS:0000004000000000"}}),
                                inquiry));
    // Part of the inquiry answer must appear as spaced hex. This proves that dumps are on in this
    // capture, so the missing payload above is not just the result of dumping being off.
    EXPECT_NE(log.Text().find("53 49 4D 56 45 4E 44"), std::string::npos);
}
