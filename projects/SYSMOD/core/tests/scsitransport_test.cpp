// SCSI commands over SG_IO (protocol 5) and the aacraid raw SRB (protocol 2),
// and SMP frames over every route.
#include "aacraidtransport.h"
#include "scsicommandhandler.h"
#include "simaacraidnode.h"
#include "simblocknode.h"
#include "simcissnode.h"
#include "simcsminode.h"
#include "simscsidisk.h"
#include "simmachine.h"
#include "simscsigenericnode.h"
#include "sysmodcommand.h"
#include "sysmodtestsupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <vector>

using namespace Core::SysMod;
using namespace Interface::SysMod::Command;
using SysModTest::Handle;
using SysModTest::LogCapture;
using SysModTest::ScsiRequest;

namespace {

// One simulated disk stands behind three routes: the SCSI generic node, the bsg node and target
// 0:1:0 of the aacraid adapter. Its log and its queue of faults are therefore common to all of
// them, so a test that changes route reads the newest record, clears the log or compares its
// length before and after.
class ScsiTransportTest : public SysModTest::SimTest
{
protected:
    // The nodes are added to the base fixture's platform, so the base set-up runs first. The flag
    // given to ScsiGenericNode picks the interface: false is a generic node answering SG_IO
    // version 3, true a bsg node answering version 4.
    void SetUp() override
    {
        SimTest::SetUp();
        disk = std::make_shared<Sim::ScsiDisk>();
        platform.AddNode("/dev/sg2", std::make_shared<Sim::ScsiGenericNode>(disk, false));
        platform.AddNode("/dev/bsg/2:0:0:0", std::make_shared<Sim::ScsiGenericNode>(disk, true));

        // An aacraid adapter: its controller at 0:0:0 (hiding drives that it
        // answers through the 68h carrier) and a drive exposed at 0:1:0.
        aac = std::make_shared<Sim::AacraidAdapter>();
        aacController = std::make_shared<Sim::ArrayController>();
        hidden = std::make_shared<Sim::ScsiDisk>();
        // The hidden disk is added to the controller and not to the adapter, so no bus, target and
        // LUN address reaches it. A command arrives there when the controller unwraps a carrier,
        // and the disk's own log shows that it did.
        aacController->AddTarget(Sim::ParseAddress("0000004100000000"), hidden);
        aac->AddTarget(0, 0, 0, aacController);
        aac->AddTarget(0, 1, 0, disk);
        platform.AddNode("/dev/aac0", std::make_shared<Sim::AacraidNode>(aac));
    }

    // The handle holds a node and a protocol and no address, because an SG_IO node already stands
    // for one device. Tests pass another protocol to see the same node refused for its protocol
    // alone.
    std::string Generic(const char* node = "/dev/sg2", const char* protocol = "5")
    {
        return Handle({{SPID_DEVICE_NODE, node}, {SPID_PROTOCOL, protocol}});
    }

    // Shared with the nodes and the adapter, so a fault pushed here meets the next command
    // whichever route brings it.
    std::shared_ptr<Sim::ScsiDisk> disk;
    std::shared_ptr<Sim::AacraidAdapter> aac;
    std::shared_ptr<Sim::ArrayController> aacController;
    std::shared_ptr<Sim::ScsiDisk> hidden;
};

} // namespace

// Sends the same INQUIRY through both nodes and reads from the disk's log how each header was
// filled. The time-out of 60001 is the default 60 s in milliseconds plus the one millisecond the
// transport adds.
TEST_F(ScsiTransportTest, GenericNodeTakesVersion3AndBsgNodeVersion4)
{
    // INQUIRY with an allocation length of 36 in byte 4, the size of the standard data. Bytes 8 to
    // 15 of the reply are the vendor and bytes 16 to 31 the product, which is where the tests look
    // for their strings.
    unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
    unsigned char data[36] = {0};
    // Larger than 255 on purpose: the version 3 header holds the sense room in one byte, and 300
    // stored there uncut would become 44.
    unsigned char sense[300];
    SCSIRequest request = ScsiRequest(cdb, 6, TRANSFER_FROM_DEVICE, data, sizeof data, sense, sizeof sense);
    ASSERT_TRUE(SendSCSICommand(Generic(), request));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 8), 7), "SIMVEND");
    // This is a reference into the log, so all its values are read before the next command adds a
    // record.
    const Sim::CommandRecord& v3 = disk->Log().back();
    EXPECT_EQ(v3.route, "SG_IO v3");
    EXPECT_EQ(v3.Value("timeout"), 60001u);
    EXPECT_EQ(v3.Value("mx_sb_len"), 255u);   // the smaller of the buffer and 255
    EXPECT_EQ(v3.Value("cmd_len"), 6u);
    EXPECT_EQ(v3.Value("dxfer_len"), 36u);
    // Value hands back an unsigned number, so the cast restores the sign. The version 3 directions
    // are negative: -3 is from the device, and -4, expected in the next test, is both ways.
    EXPECT_EQ(static_cast<std::int64_t>(v3.Value("direction")), -3);
    EXPECT_EQ(request.commandStatus, 0);

    // The request is built anew before each send, since a send writes its results into it, the
    // data length and the error among them. The sense room of 32 is below 255 and so has to arrive
    // unchanged.
    request = ScsiRequest(cdb, 6, TRANSFER_FROM_DEVICE, data, sizeof data, sense, 32);
    ASSERT_TRUE(SendSCSICommand(Generic("/dev/bsg/2:0:0:0"), request));
    const Sim::CommandRecord& v4 = disk->Log().back();
    EXPECT_EQ(v4.route, "SG_IO v4");
    EXPECT_EQ(v4.Value("timeout"), 60001u);
    EXPECT_EQ(v4.Value("max_response_len"), 32u);
    EXPECT_EQ(v4.Value("din_xfer_len"), 36u);
}

// The same two-way request is judged by the node kind. The refusal has to depend on there being
// data to move, which the last part shows by sending the same command with neither buffer nor
// length.
TEST_F(ScsiTransportTest, BothDirectionsGoOnAGenericNodeAndAreRefusedOnABsgNode)
{
    // READ BUFFER in data mode. Bytes 6 to 8 hold the allocation length, 00 02 00, which is the
    // 512 bytes of the buffer.
    unsigned char cdb[10] = {0x3C, 0x02, 0, 0, 0, 0, 0, 0x02, 0x00, 0};
    unsigned char data[512] = {0};
    SCSIRequest request = ScsiRequest(cdb, 10, TRANSFER_BIDIRECTIONAL, data, sizeof data, nullptr, 0);
    // The result is left unread, because the point is the direction that reached the disk and not
    // the disk's answer.
    SendSCSICommand(Generic(), request);
    // Fatal on failure, since calling back() on an empty log is undefined.
    ASSERT_FALSE(disk->Log().empty());
    EXPECT_EQ(static_cast<std::int64_t>(disk->Log().back().Value("direction")), -4);

    // The bsg driver has no bidirectional commands: refused before the ioctl.
    disk->Log().clear();
    request = ScsiRequest(cdb, 10, TRANSFER_BIDIRECTIONAL, data, sizeof data, nullptr, 0);
    EXPECT_FALSE(SendSCSICommand(Generic("/dev/bsg/2:0:0:0"), request));
    EXPECT_EQ(request.osError, static_cast<unsigned int>(EOPNOTSUPP));
    EXPECT_TRUE(disk->Log().empty());
    // The node's log is checked as well as the disk's. An empty disk log alone would also fit a
    // command that reached the node and was turned down there.
    EXPECT_TRUE(platform.Node("/dev/bsg/2:0:0:0")->Log().empty());

    // Without data nothing moves either way: sent.
    request = ScsiRequest(cdb, 10, TRANSFER_BIDIRECTIONAL, nullptr, 0, nullptr, 0);
    SendSCSICommand(Generic("/dev/bsg/2:0:0:0"), request);
    EXPECT_EQ(request.osError, 0u);
    EXPECT_FALSE(disk->Log().empty());
}

// A CHECK CONDITION is an answer: the send returns true with no error, and the caller learns of
// the device's verdict from the SCSI status and the sense. Code that treats a true return as the
// command's success would miss it.
TEST_F(ScsiTransportTest, CheckConditionComesBackWithTheSenseBytesStored)
{
    for (const char* node : {"/dev/sg2", "/dev/bsg/2:0:0:0"}) {
        SCOPED_TRACE(node);
        // Not ready, in the process of becoming ready: key 02h, code 04h, qualifier 01h.
        disk->Faults().Push(Sim::Fault::CheckCondition(0x02, 0x04, 0x01));
        unsigned char cdb[6] = {0};
        unsigned char sense[32];
        SCSIRequest request = ScsiRequest(cdb, 6, TRANSFER_NONE, nullptr, 0, sense, sizeof sense);
        ASSERT_TRUE(SendSCSICommand(Generic(node), request));
        EXPECT_EQ(request.scsiStatus, 2);
        // The length written back is that of the sense stored, 18 bytes, not the 32 bytes of room.
        // In fixed format byte 12 is the additional sense code, so the next check finds the 04h
        // pushed above.
        EXPECT_EQ(request.senseLength, 18u);
        EXPECT_EQ(sense[12], 0x04);
        EXPECT_EQ(request.osError, 0u);
    }
}

// Here the ioctl itself succeeds and the header reports the trouble. The transport must turn that
// into a false return and an EIO of its own, or a command that never completed would look like a
// GOOD one.
TEST_F(ScsiTransportTest, HostOrDriverStatusIsAFailedRequest)
{
    LogCapture log(32);
    struct Case
    {
        const char* node;
        std::uint32_t host;
        std::uint32_t driver;
        const char* line;
    };
    // The log line depends on the interface. Version 3 prints four hexadecimal digits under
    // host_status, version 4 prints eight and calls the same thing transport_status. The host and
    // driver statuses are set one at a time, so each must be enough to fail the request.
    const Case cases[] = {
        {"/dev/sg2", 0x0003, 0, "SGIO host_status: 0x0003"},
        {"/dev/sg2", 0, 0x0006, "SGIO driver_status: 0x0006"},
        {"/dev/bsg/2:0:0:0", 0x0001, 0, "SGIO transport_status: 0x00000001"},
        {"/dev/bsg/2:0:0:0", 0, 0x0004, "SGIO driver_status: 0x00000004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        disk->Faults().Push(Sim::Fault::Transport(c.host, c.driver));
        unsigned char cdb[6] = {0};
        SCSIRequest request = ScsiRequest(cdb, 6, TRANSFER_NONE, nullptr, 0, nullptr, 0);
        EXPECT_FALSE(SendSCSICommand(Generic(c.node), request));
        EXPECT_EQ(request.osError, static_cast<unsigned int>(EIO));
        EXPECT_TRUE(log.Contains(c.line));
    }
}

// The sense the kernel hands back beside a host status is the device's
// refusal only where a driver completes a refusal with that host status
// (SysModTest::SgAnswerCases), on every node kind: sg (v3, DRIVER_SENSE),
// block (v3) and bsg (v4, no DRIVER_SENSE beside status 00h).
TEST_F(ScsiTransportTest, HostStatusBesideSenseIsTheDevicesAnswerOnlyWhereADriverGivesItSo)
{
    // The block node is given its file type in the mode, and it shares the fixture's disk, so one
    // fault queue serves all three nodes of the loop.
    platform.AddNode("/dev/sdb", std::make_shared<Sim::BlockNode>(disk, Sim::BlockNode::Geometry()), S_IFBLK | 0600);
    for (const char* node : {"/dev/sg2", "/dev/sdb", "/dev/bsg/2:0:0:0"}) {
        for (const SysModTest::SgAnswerCase& c : SysModTest::SgAnswerCases()) {
            SCOPED_TRACE(std::string(node) + ": " + c.name);
            // The case supplies the host status, driver status and sense as one fault. The same
            // table runs on each node, so a rule that held for one interface and not for the other
            // would show under the node's name in the trace.
            disk->Faults().Push(c.Fault());
            unsigned char cdb[10] = {0x3B, 0x05};
            unsigned char data[512] = {0};
            unsigned char sense[32] = {0};
            SCSIRequest request = ScsiRequest(cdb, 10, TRANSFER_TO_DEVICE, data, sizeof data, sense, sizeof sense);
            const bool sent = SendSCSICommand(Generic(node), request);
            // Answered cases are the device's word: no error, status 02h and the sense byte for
            // byte. The others end as EIO even though sense came back with them, so a caller
            // cannot take that sense for a refusal.
            EXPECT_EQ(sent, c.answered);
            if (c.answered) {
                EXPECT_EQ(request.osError, 0u);
                EXPECT_EQ(request.scsiStatus, 0x02);
                EXPECT_EQ(request.senseLength, static_cast<unsigned int>(c.sense.size()));
                EXPECT_EQ(std::vector<std::uint8_t>(sense, sense + c.sense.size()), c.sense);
            } else {
                EXPECT_EQ(request.osError, static_cast<unsigned int>(EIO));
            }
        }
    }
}

// Two failures below SCSI: an ioctl that returns an error, and a node that cannot be opened. In
// both the errno itself reaches the caller, so it can tell one cause from another.
TEST_F(ScsiTransportTest, FailingIoctlHandsBackItsError)
{
    LogCapture log(32);
    // The fault is pushed on the node and not on the disk, so the ioctl call itself fails. ENXIO
    // is 6 on Linux, the number the log line below ends in.
    platform.Node("/dev/sg2")->Faults().Push(Sim::Fault::Errno(ENXIO));
    unsigned char cdb[6] = {0};
    SCSIRequest request = ScsiRequest(cdb, 6, TRANSFER_NONE, nullptr, 0, nullptr, 0);
    EXPECT_FALSE(SendSCSICommand(Generic(), request));
    EXPECT_EQ(request.osError, static_cast<unsigned int>(ENXIO));
    EXPECT_TRUE(log.Contains("IOCTL error: 6"));

    request = ScsiRequest(cdb, 6, TRANSFER_NONE, nullptr, 0, nullptr, 0);
    // No such node was added, so opening it gives 2, ENOENT.
    EXPECT_FALSE(SendSCSICommand(Generic("/dev/sg7"), request));
    EXPECT_EQ(request.osError, 2u);
}

// The node is a working one, so only the protocol can be the reason for a refusal. The empty disk
// log shows that no protocol of the list falls through to the SG_IO path.
TEST_F(ScsiTransportTest, ProtocolsWithoutTransport)
{
    LogCapture log(32);
    unsigned char cdb[6] = {0};
    for (const char* protocol : {"9", "7", "6", "12"}) {
        SCOPED_TRACE(protocol);
        SCSIRequest request = ScsiRequest(cdb, 6, TRANSFER_NONE, nullptr, 0, nullptr, 0);
        EXPECT_FALSE(SendSCSICommand(Generic("/dev/sg2", protocol), request));
    }
    // The log lines are looked for once, after the loop, so they show that each was written for
    // some protocol of the list and not for which one.
    EXPECT_TRUE(disk->Log().empty());
    EXPECT_TRUE(log.Contains("Invalid device protocol (SPT_NONE) found. Possibly a failed drive."));
    EXPECT_TRUE(log.Contains("Protocol (Unknown) Address: "));
    EXPECT_TRUE(log.Contains("Protocol (ESXnTKRX) Address: "));
}

// The first handle has different addresses and must give two lines, the second has equal ones and
// must give one. The request is used for both sends because its outcome is not looked at.
TEST_F(ScsiTransportTest, ParentAddressLineOnlyWhenItDiffers)
{
    LogCapture log(32);
    unsigned char cdb[6] = {0};
    SCSIRequest request = ScsiRequest(cdb, 6, TRANSFER_NONE, nullptr, 0, nullptr, 0);
    SendSCSICommand(Handle({{SPID_DEVICE_NODE, "/dev/aac0"}, {SPID_PROTOCOL, "2"},
                            {SPID_PROTOCOL_ADDRESS, "SCSI:0:1:0"}, {SPID_PARENT_PROTOCOL_ADDRESS, "SCSI:0:0:0"}}),
                    request);
    SendSCSICommand(Handle({{SPID_DEVICE_NODE, "/dev/aac0"}, {SPID_PROTOCOL, "2"},
                            {SPID_PROTOCOL_ADDRESS, "SCSI:0:0:0"}, {SPID_PARENT_PROTOCOL_ADDRESS, "SCSI:0:0:0"}}),
                    request);
    std::vector<std::string> expected = {"Protocol (SIS) Address: SCSI:0:1:0", "Parent Protocol Address: SCSI:0:0:0",
                                         "Protocol (SIS) Address: SCSI:0:0:0"};
    std::vector<std::string> seen;
    // Other lines are captured too, so those starting with "Protocol " (9 characters) or "Parent "
    // (7 characters) are picked out. Comparing the whole list then proves the order and also that
    // no second parent line exists.
    for (const std::string& line : log.Lines())
        if (line.compare(0, 9, "Protocol ") == 0 || line.compare(0, 7, "Parent ") == 0)
            seen.push_back(line);
    EXPECT_EQ(seen, expected);
}

// Checks the size and flags of the raw SRB with and without data, and then that a data phase
// lacking its buffer or its length does not get as far as the adapter's node.
TEST_F(ScsiTransportTest, AacraidRawSrbForms)
{
    std::string drive = Handle({{SPID_DEVICE_NODE, "/dev/aac0"}, {SPID_PROTOCOL, "2"},
                                {SPID_PROTOCOL_ADDRESS, "SCSI:0:1:0"}});
    unsigned char inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    unsigned char data[36] = {0};
    SCSIRequest request = ScsiRequest(inquiry, 6, TRANSFER_FROM_DEVICE, data, sizeof data, nullptr, 0);
    ASSERT_TRUE(SendSCSICommand(drive, request));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 16), 7), "SIMDISK");
    // A copy, not a reference: it is assigned again after the next command, when the log has
    // grown.
    Sim::CommandRecord sent = disk->Log().back();
    EXPECT_EQ(sent.route, "RAW SRB");
    // With one scatter-gather entry the block is 68 bytes, without any it is 56, as the TEST UNIT
    // READY below shows. The entry therefore takes 12 bytes, and a wrong count would describe a
    // block of another shape than the one sent.
    EXPECT_EQ(sent.Value("count"), 68u);
    // 40h is data in. The wrapped carrier of a later test, which goes out and comes back, has C0h,
    // and a command without data has 0.
    EXPECT_EQ(sent.Value("flags"), 0x40u);
    EXPECT_EQ(sent.Value("sg_count"), 1u);
    EXPECT_EQ(sent.Value("byte_count"), 36u);
    // The target part of SCSI:0:1:0.
    EXPECT_EQ(sent.Value("id"), 1u);

    unsigned char tur[6] = {0};
    request = ScsiRequest(tur, 6, TRANSFER_NONE, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(SendSCSICommand(drive, request));
    sent = disk->Log().back();
    EXPECT_EQ(sent.Value("count"), 56u);
    EXPECT_EQ(sent.Value("flags"), 0u);
    EXPECT_EQ(sent.Value("sg_count"), 0u);
    // The whole block as the node received it, so the count field and the bytes really handed over
    // have to agree.
    EXPECT_EQ(sent.raw.size(), 56u);

    // A data phase without a buffer is not sent.
    const std::size_t before = disk->Log().size();
    request = ScsiRequest(inquiry, 6, TRANSFER_FROM_DEVICE, nullptr, 36, nullptr, 0);
    EXPECT_FALSE(SendSCSICommand(drive, request));
    // The mirror case: a buffer is given but its length is 0. Either half missing is enough to
    // stop the send.
    request = ScsiRequest(inquiry, 6, TRANSFER_FROM_DEVICE, data, 0, nullptr, 0);
    EXPECT_FALSE(SendSCSICommand(drive, request));
    EXPECT_EQ(disk->Log().size(), before);
    // The node has seen the INQUIRY and the TEST UNIT READY and nothing else, so both refusals
    // came before the ioctl.
    EXPECT_TRUE(platform.Node("/dev/aac0")->Log().size() == 2u);
}

// Calls the aacraid function directly, below the handle layer, to see outputs that SCSIRequest
// does not show: the SRB status, and the sense length when no sense buffer is given.
TEST_F(ScsiTransportTest, AacraidSenseCopyAndDriverErrors)
{
    OpenDeviceNode node(std::string("/dev/aac0"), false);
    unsigned char tur[6] = {0};
    // The disk stores 18 bytes of sense. With room for 32 all 18 are copied, with room for 8 only
    // 8 are, and the length handed back is that of the copy. Writing 18 in the second case would
    // run past the room the caller gave.
    for (unsigned int room : {32u, 8u}) {
        SCOPED_TRACE(room);
        disk->Faults().Push(Sim::Fault::CheckCondition(0x06, 0x29, 0x00));
        unsigned char sense[32];
        // The outputs start at 99, a value no correct result has here, so an output that was
        // written can be told from one left alone.
        unsigned int transferred = 0, senseOut = 99, error = 99;
        unsigned char status = 0, srb = 0;
        ASSERT_TRUE(SendARCSCSIPassthrough(node, 0, 1, 0, 6, tur, transferred, nullptr, 0, TRANSFER_NONE, senseOut,
                                           sense, room, status, srb, error));
        EXPECT_EQ(senseOut, room < 18 ? room : 18u);
        EXPECT_EQ(status, 2);
        EXPECT_EQ(error, 0u);
    }
    // Without a sense buffer the sense length is not touched and keeps its 99, so a caller that
    // passes none must not read it. The SRB status of 1 is the adapter's success.
    unsigned int transferred = 0, senseOut = 99, error = 0;
    unsigned char status = 0, srb = 0;
    ASSERT_TRUE(SendARCSCSIPassthrough(node, 0, 1, 0, 6, tur, transferred, nullptr, 0, TRANSFER_NONE, senseOut,
                                       nullptr, 0, status, srb, error));
    EXPECT_EQ(senseOut, 99u);
    EXPECT_EQ(srb, 1);

    // The SRB has room for a CDB of 16 bytes. One byte more must be refused with EINVAL, as
    // copying it would overrun that field.
    unsigned char longCdb[17] = {0};
    EXPECT_FALSE(SendARCSCSIPassthrough(node, 0, 1, 0, 17, longCdb, transferred, nullptr, 0, TRANSFER_NONE, senseOut,
                                        nullptr, 0, status, srb, error));
    EXPECT_EQ(error, static_cast<unsigned int>(EINVAL));

    LogCapture log(32);
    // ENOTTY is how a driver says that it does not know an ioctl, so it has a log line of its own
    // besides the error handed back.
    platform.Node("/dev/aac0")->Faults().Push(Sim::Fault::Errno(ENOTTY));
    EXPECT_FALSE(SendARCSCSIPassthrough(node, 0, 1, 0, 6, tur, transferred, nullptr, 0, TRANSFER_NONE, senseOut,
                                        nullptr, 0, status, srb, error));
    EXPECT_EQ(error, static_cast<unsigned int>(ENOTTY));
    EXPECT_TRUE(log.Contains("ioctl FSACTL_SEND_RAW_SRB not implemented by driver"));

    // The entry point hands the driver's error back.
    platform.Node("/dev/aac0")->Faults().Push(Sim::Fault::Errno(EIO));
    SCSIRequest request = ScsiRequest(tur, 6, TRANSFER_NONE, nullptr, 0, nullptr, 0);
    EXPECT_FALSE(SendSCSICommand(Handle({{SPID_DEVICE_NODE, "/dev/aac0"}, {SPID_PROTOCOL, "2"},
                                         {SPID_PROTOCOL_ADDRESS, "SCSI:0:1:0"}}),
                                 request));
    EXPECT_EQ(request.osError, static_cast<unsigned int>(EIO));
}

// The command for the hidden drive travels inside a carrier addressed to its parent controller.
// Three logs tell the story: the carrier in the controller's, the unwrapped command in the hidden
// disk's, and the INQUIRY data in the caller's own buffer.
TEST_F(ScsiTransportTest, HiddenDriveBehindAacraidControllerIsWrapped)
{
    // The CISS address names the drive inside the carrier, and the parent address says where the
    // carrier itself goes. Without the parent there would be no bus, target and LUN to send it to.
    std::string drive = Handle({{SPID_DEVICE_NODE, "/dev/aac0"}, {SPID_PROTOCOL, "2"},
                                {SPID_PROTOCOL_ADDRESS, "CISS:0000004100000000"},
                                {SPID_PARENT_PROTOCOL_ADDRESS, "SCSI:0:0:0"}});
    unsigned char inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    unsigned char data[36] = {0};
    SCSIRequest request = ScsiRequest(inquiry, 6, TRANSFER_FROM_DEVICE, data, sizeof data, nullptr, 0);
    ASSERT_TRUE(SendSCSICommand(drive, request));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 16), 7), "SIMDISK");
    const Sim::CommandRecord& carrier = aacController->Log().back();
    EXPECT_EQ(carrier.route, "RAW SRB");
    // The carrier moves data both ways even for a plain read: it goes out with the wrapped command
    // and comes back with the status and the data. Hence 80h and 40h together.
    EXPECT_EQ(carrier.Value("flags"), 0xC0u);
    // 408 bytes: the 36 bytes of the caller's data and 372 of carrier around them.
    EXPECT_EQ(carrier.Value("byte_count"), 36u + 372u);
    EXPECT_EQ(carrier.cdb[0], 0x27);
    EXPECT_EQ(carrier.cdb[6], 0x68);
    EXPECT_EQ(hidden->Log().back().route, "WRAPPED SSP");
}

// A reset is for the adapter and not for a device on it, so the handle carries no address and the
// record is in the adapter's log. The single byte of the request arrives as it was given.
TEST_F(ScsiTransportTest, ControllerResetGoesToTheAdapter)
{
    ControllerResetRequest reset = {3};
    EXPECT_TRUE(SendControllerResetCommand(Handle({{SPID_DEVICE_NODE, "/dev/aac0"}, {SPID_PROTOCOL, "2"}}), reset));
    ASSERT_EQ(aac->Log().size(), 1u);
    EXPECT_EQ(aac->Log()[0].route, "RESET");
    EXPECT_EQ(aac->Log()[0].raw, std::vector<std::uint8_t>{3});
    // This node was not added, so the reset fails on opening it.
    EXPECT_FALSE(SendControllerResetCommand(Handle({{SPID_DEVICE_NODE, "/dev/aac9"}}), reset));
}

// SMP frames.

namespace {

// One expander is reachable by two routes, through the array controller on a CISS node and through
// a CSMI adapter. Its log names the route a frame took, while the controller's log shows the
// carriers and so stays empty for a CSMI send.
class SmpTest : public SysModTest::SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        controller = std::make_shared<Sim::ArrayController>();
        expander = std::make_shared<Sim::SmpExpander>();
        // The data behind the frame's four-byte header, 28 bytes or 7 dwords, the count that
        // ReportGeneral allows for and the tests expect back.
        std::vector<std::uint8_t> general(28, 0);
        general[5] = 12; // phys
        expander->SetResponse(0x00, 0x00, general);
        controller->AddExpander(Sim::ParseAddress("500605B000000001"), expander);
        platform.AddNode("/dev/sg1", std::make_shared<Sim::CissNode>(controller, false));
        auto adapter = std::make_shared<Sim::CsmiAdapter>();
        adapter->AddExpander(Sim::ParseAddress("500605B000000001"), expander);
        AddCsmiNode(0, adapter);
    }

    // Builds a REPORT GENERAL request. The SAS address says which expander is meant and is the one
    // both routes were given in SetUp. The response goes into the caller's buffer, which must
    // outlive the send.
    static SMPRequest ReportGeneral(unsigned char* response, std::uint32_t room)
    {
        SMPRequest request;
        // Clearing the whole structure leaves no request data, a zero length and no error, so a
        // test sets just the fields it is about.
        std::memset(&request, 0, sizeof request);
        const Sim::LunAddress sas = Sim::ParseAddress("500605B000000001");
        std::memcpy(request.sasAddress, sas.data(), 8);
        request.frameType = 0x40;
        request.function = 0x00;
        // Counted in dwords: 7 are 28 bytes, which fit in the 32-byte buffers of the tests.
        request.allocatedResponseLength = 7;
        request.responseData = response;
        request.responseDataLength = room;
        return request;
    }

    // The address in the handle takes part in choosing the route, whereas the expander is found by
    // the SAS address in the request. That is why a handle ending in 1234 still reaches the
    // expander at 500605B000000001.
    static std::string Expander(const char* node, const char* protocol, const char* address)
    {
        return Handle({{SPID_DEVICE_NODE, node}, {SPID_PROTOCOL, protocol}, {SPID_PROTOCOL_ADDRESS, address},
                       {SPID_PARENT_PROTOCOL_ADDRESS, "CISS:0000000000000000"}, {SPID_DEVICE_TYPE, "EXPANDER"}});
    }

    std::shared_ptr<Sim::ArrayController> controller;
    std::shared_ptr<Sim::SmpExpander> expander;
};

} // namespace

// Follows one frame from the caller to the expander and back: the carrier in the controller's log,
// the bare SMP frame in the expander's log, and the answer spread over the fields of the request.
TEST_F(SmpTest, ExpanderBehindCissControllerGetsTheWrappedFrame)
{
    unsigned char response[32] = {0};
    SMPRequest request = ReportGeneral(response, sizeof response);
    std::string handle = Expander("/dev/sg1", "1", "CISS:0000000000001234");
    EXPECT_TRUE(CanSendSMPCommand(handle));
    ASSERT_TRUE(SendSMPCommand(handle, request));
    // The frame type is both input and output: 40h, a request, went in and 41h, a response, comes
    // back. A request that is to be sent again has to have it set anew.
    EXPECT_EQ(request.frameType, 0x41);
    EXPECT_EQ(request.functionResult, 0);
    EXPECT_EQ(request.responseLength, 7);
    EXPECT_EQ(response[5], 12);
    EXPECT_EQ(request.osError, 0u);

    const Sim::CommandRecord& carrier = controller->Log().back();
    EXPECT_EQ(carrier.route, "CCISS_PASSTHRU");
    EXPECT_EQ(carrier.address, Sim::LunAddress{}); // the controller's own LUN
    // Bytes 7 and 8 hold the carrier's length with the high byte first: 082Ch is 2092, the total
    // that the payload line in the log gives.
    EXPECT_EQ(carrier.cdb, (std::vector<std::uint8_t>{0x27, 0, 0, 0, 0, 23, 0x68, 0x08, 0x2C, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(carrier.Value("timeout"), 30u);
    EXPECT_EQ(carrier.Value("type"), 0xE0u);
    const Sim::CommandRecord& frame = expander->Log().back();
    EXPECT_EQ(frame.route, "WRAPPED SMP");
    // What the expander sees is the frame without its carrier: type, function, 7 dwords allowed
    // for the response and no dwords of request.
    EXPECT_EQ(frame.cdb, (std::vector<std::uint8_t>{0x40, 0x00, 7, 0}));
}

// The CSMI route reaches the expander without the controller. Afterwards neither log may grow,
// whether a send is turned down for its protocol or, with a good protocol, for its address.
TEST_F(SmpTest, CsmiPqiRouteAndRefusedRoutes)
{
    unsigned char response[32] = {0};
    SMPRequest request = ReportGeneral(response, sizeof response);
    ASSERT_TRUE(SendSMPCommand(Expander("/dev/mpt2ctl:CSMIDEVID:0", "4", "CSMI:0:500605B000000001"), request));
    EXPECT_EQ(expander->Log().back().route, "CSMI SMP");
    EXPECT_EQ(response[5], 12);

    // The expander has already answered the CSMI frame, so the refusals are measured against this
    // count and not against an empty log.
    const std::size_t sent = expander->Log().size();
    for (const char* protocol : {"3", "8", "0", "5"}) {
        SCOPED_TRACE(protocol);
        request = ReportGeneral(response, sizeof response);
        EXPECT_FALSE(SendSMPCommand(Expander("/dev/sg1", protocol, "CISS:0000000000001234"), request));
    }
    request = ReportGeneral(response, sizeof response);
    // Protocol 1 did carry the frame in the test above. Here the address is of the SCSI kind, so
    // the protocol alone does not open the route.
    EXPECT_FALSE(SendSMPCommand(Expander("/dev/sg1", "1", "SCSI:0:0:0"), request));
    EXPECT_EQ(expander->Log().size(), sent);
    EXPECT_TRUE(controller->Log().empty());

    EXPECT_FALSE(CanSendSMPCommand(Expander("/dev/sg1", "3", "")));
    EXPECT_FALSE(CanSendSMPCommand(Expander("/dev/sg1", "0", "")));
    // The device type counts too: a protocol that is good for an expander is refused for an
    // enclosure processor. The handle has no node, so the answer comes from its fields.
    EXPECT_FALSE(CanSendSMPCommand(Handle({{SPID_PROTOCOL, "1"}, {SPID_DEVICE_TYPE, "SEP"}})));
    // Protocol 8 passes this question although a send with it on the same node failed above. A
    // true answer says that the kind of device and protocol can carry SMP, not that the send will
    // succeed.
    EXPECT_TRUE(CanSendSMPCommand(Expander("/dev/sg1", "8", "")));
}

// Tests both sides of the limit: 1017 bytes of request data are refused with EINVAL and nothing
// reaches the controller, 1016 go through whole.
TEST_F(SmpTest, OversizedRequestIsRefusedBeforeAnythingIsCopied)
{
    unsigned char response[32] = {0};
    std::vector<unsigned char> bytes(1017, 0xAB);
    SMPRequest request = ReportGeneral(response, sizeof response);
    request.requestData = bytes.data();
    request.requestDataLength = 1017;
    EXPECT_FALSE(SendSMPCommand(Expander("/dev/sg1", "1", "CISS:0000000000001234"), request));
    EXPECT_EQ(request.osError, static_cast<unsigned int>(EINVAL));
    EXPECT_TRUE(controller->Log().empty());
    // The same request is sent again with one byte less. The buffer still holds 1017 bytes, so the
    // length field alone decides how much is taken.
    request.requestDataLength = 1016;
    EXPECT_TRUE(SendSMPCommand(Expander("/dev/sg1", "1", "CISS:0000000000001234"), request));
    EXPECT_EQ(expander->Log().back().dataOutLength, 1016u);
}

// Goes through the points where a send can fail: the ioctl, the expander, the controller's SCSI
// status, its command status, the node kind and the opening of the node. Each must return false,
// so that no caller reads a response that did not arrive.
TEST_F(SmpTest, FailedSendsHandBackTheirError)
{
    unsigned char response[32] = {0};
    SMPRequest request = ReportGeneral(response, sizeof response);
    platform.Node("/dev/sg1")->Faults().Push(Sim::Fault::Errno(EIO));
    EXPECT_FALSE(SendSMPCommand(Expander("/dev/sg1", "1", "CISS:0000000000001234"), request));
    EXPECT_EQ(request.osError, static_cast<unsigned int>(EIO));

    // The controller refusing the pass-through is a failure, not an answer.
    expander->Faults().Push(Sim::Fault::ReturnCode(1));
    request = ReportGeneral(response, sizeof response);
    EXPECT_FALSE(SendSMPCommand(Expander("/dev/sg1", "1", "CISS:0000000000001234"), request));
    // The refusal now comes from the controller as a CHECK CONDITION with ILLEGAL REQUEST. For a
    // plain SCSI command that would be an answer and return true, but here it concerns the carrier
    // and no SMP response exists.
    controller->Faults().Push(Sim::Fault::CheckCondition(0x05, 0x24, 0x00));
    request = ReportGeneral(response, sizeof response);
    EXPECT_FALSE(SendSMPCommand(Expander("/dev/sg1", "1", "CISS:0000000000001234"), request));

    // The controller refusing the carrier through its command status: a
    // failure, and the caller's response buffer is left as it was.
    controller->Faults().Push(Sim::Fault::ControllerStatus(4));
    // Filled just before the send because earlier calls in this test may have used the buffer.
    // Checking the first and the last byte afterwards shows that neither end was written.
    std::memset(response, 0xEE, sizeof response);
    request = ReportGeneral(response, sizeof response);
    EXPECT_FALSE(SendSMPCommand(Expander("/dev/sg1", "1", "CISS:0000000000001234"), request));
    EXPECT_EQ(request.osError, static_cast<unsigned int>(EIO));
    EXPECT_EQ(response[0], 0xEE);
    EXPECT_EQ(response[31], 0xEE);

    // On a bsg controller the two-way carrier cannot go: refused unsent.
    platform.AddNode("/dev/bsg/sim1", std::make_shared<Sim::CissNode>(controller, true));
    // Earlier carriers of this test are in the controller's log, so the count is taken here to
    // show that the refused one adds nothing.
    const std::size_t sent = controller->Log().size();
    request = ReportGeneral(response, sizeof response);
    EXPECT_FALSE(SendSMPCommand(Expander("/dev/bsg/sim1", "1", "CISS:0000000000001234"), request));
    EXPECT_EQ(request.osError, static_cast<unsigned int>(EOPNOTSUPP));
    EXPECT_EQ(controller->Log().size(), sent);

    request = ReportGeneral(response, sizeof response);
    // No node of this name exists, so the error is 2, ENOENT, from opening it.
    EXPECT_FALSE(SendSMPCommand(Expander("/dev/sg4", "1", "CISS:0000000000001234"), request));
    EXPECT_EQ(request.osError, 2u);
}

// A device that disappears gives two different errors in turn. The ioctl on the open node fails
// with ENODEV, and the next command finds no node to open and gets ENOENT. Callers have to expect
// either one.
TEST_F(ScsiTransportTest, VanishedNodeEndsInAClearFailure)
{
    unsigned char cdb[6] = {0};
    platform.Node("/dev/sg2")->Faults().Push(Sim::Fault::Vanish());
    SCSIRequest request = ScsiRequest(cdb, 6, TRANSFER_NONE, nullptr, 0, nullptr, 0);
    EXPECT_FALSE(SendSCSICommand(Generic(), request));
    EXPECT_EQ(request.osError, static_cast<unsigned int>(ENODEV));
    request = ScsiRequest(cdb, 6, TRANSFER_NONE, nullptr, 0, nullptr, 0);
    EXPECT_FALSE(SendSCSICommand(Generic(), request));
    EXPECT_EQ(request.osError, static_cast<unsigned int>(ENOENT));
    EXPECT_TRUE(disk->Log().empty());
    // The descriptor of the failed ioctl has to be closed on the error path as well. One left open
    // would be counted here.
    EXPECT_EQ(platform.OpenDescriptors(), 0u);
}

// Sends a firmware block straight to the adapter's node and checks from the adapter's log that it
// arrived with its size and its bytes in place.
TEST_F(ScsiTransportTest, FirmwareBlockReachesTheAdapter)
{
    _FIB2 fib;
    std::memset(&fib, 0, sizeof fib);
    fib.XferState = 1;
    fib.Command = 703;
    fib.StructType = 4;
    fib.Size = 4;
    // The sender size is what decides how much is handed over: the adapter receives 512 bytes, as
    // the check below shows.
    fib.SenderSize = 512;
    unsigned int error = 99;
    {
        // The inner block closes the node before the adapter's log is read.
        OpenDeviceNode node(std::string("/dev/aac0"), false);
        ASSERT_TRUE(SendFIB2(node, &fib, error));
        EXPECT_EQ(error, 0u);
    }
    ASSERT_EQ(aac->Log().size(), 1u);
    EXPECT_EQ(aac->Log()[0].route, "FIB");
    EXPECT_EQ(aac->Log()[0].raw.size(), 512u);
    // 703 is 2BFh, so the low byte, BFh, is expected at offset 4, directly after the four bytes of
    // XferState. This pins the layout of the block and its byte order.
    EXPECT_EQ(aac->Log()[0].raw[4], 703 & 0xFF);

    // Making the object for a missing node does not itself report anything. The failure comes out
    // of SendFIB2 as 2, ENOENT.
    OpenDeviceNode missing(std::string("/dev/aac7"), false);
    EXPECT_FALSE(SendFIB2(missing, &fib, error));
    EXPECT_EQ(error, 2u);
}

// The decoder takes incomplete and odd addresses without an error of its own, so a caller has to
// recognise a part that was not given by its FFh.
TEST(ScsiAddress, BusTargetAndLunOfAScsiAddress)
{
    struct Case
    {
        const char* address;
        unsigned char bus, target, lun;
    };
    // An empty part counts as 0 while an absent one stays FFh: "SCSI:" gives bus 0, "SCSI" gives
    // no bus. Numbers are cut to one byte, so 300 becomes 300 - 256 = 44 and -2 becomes FEh, and
    // reading stops at the first character that is not a digit, so 7x is 7.
    const Case cases[] = {
        {"SCSI:1:2:3", 1, 2, 3},
        {"SCSI:4:5", 4, 5, 0xFF},
        {"SCSI:4", 4, 0xFF, 0xFF},
        {"SCSI:", 0, 0xFF, 0xFF},
        {"SCSI", 0xFF, 0xFF, 0xFF},
        {"SCSI: 300:-2:7x", 44, 0xFE, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // Set to the value expected of an absent part, so the rows hold whether the decoder leaves
        // such a part alone or writes FFh itself.
        unsigned char bus = 0xFF, target = 0xFF, lun = 0xFF;
        SCSICommandHandler::DecodeBTLFromAddress(c.address, bus, target, lun);
        EXPECT_EQ(bus, c.bus);
        EXPECT_EQ(target, c.target);
        EXPECT_EQ(lun, c.lun);
    }
}

// Runs the same wrapped INQUIRY as the test of the hidden drive and checks the listing written for
// it. The numbers in the lines have to agree with the carrier that was sent.
TEST_F(ScsiTransportTest, WrappedPayloadListingOnTheAacraidCarrier)
{
    LogCapture log(0x2000);
    std::string drive = Handle({{SPID_DEVICE_NODE, "/dev/aac0"}, {SPID_PROTOCOL, "2"},
                                {SPID_PROTOCOL_ADDRESS, "CISS:0000004100000000"},
                                {SPID_PARENT_PROTOCOL_ADDRESS, "SCSI:0:0:0"}});
    unsigned char inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    unsigned char data[36] = {0};
    SCSIRequest request = ScsiRequest(inquiry, 6, TRANSFER_FROM_DEVICE, data, sizeof data, nullptr, 0);
    ASSERT_TRUE(SendSCSICommand(drive, request));
    // The lengths fit together: a header of 28 bytes and the 380 bytes (17Ch) it announces make
    // the total of 408, which is also 36 bytes of data plus 372 of carrier. The 24h in the CDB is
    // the 36 of the data length line.
    for (const char* line : {"BMIC 0x68 Payload (before ioctl). Total Length: 408",
                             "BMIC 0x68 Payload (after ioctl). Total Length: 408", "CSMI Header. Length: 28",
                             "   HeaderLength: 0x0000001C (28)", "   Timeout     : 0x0000003C (60)",
                             "   Length      : 0x0000017C (380)", "CSMI SSP Passthrough Parameters. Length: 72",
                             "   LUN Address : 00 00 00 41 00 00 00 00", "   CDB Length  : 0x06 (6)",
                             "   CDB         : 12 00 00 00 24 00", "   Data Length : 0x00000024 (36)",
                             "   Data Buffer:", "CSMI SSP Passthrough Status. Length: 268",
                             "   Sense Length: 0x00 0x00 (0)"}) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(log.Contains(line));
    }
    // Contains can tell that a line is there, but not match a beginning or count repeats, so these
    // two are gathered by hand. The SRB status is compared over its first 14 characters, which
    // leaves its last digits open.
    bool srb = false;
    int dataHeadings = 0;
    for (const std::string& line : log.Lines()) {
        srb = srb || line.compare(0, 14, "SrbStatus: 0x0") == 0;
        dataHeadings += line == "   Data Buffer:" ? 1 : 0;
    }
    EXPECT_TRUE(srb);
    EXPECT_EQ(dataHeadings, 2);   // before and after the send
}

// The total of 2092 is the same 082Ch that the carrier's CDB holds in bytes 7 and 8.
TEST_F(SmpTest, WrappedFramePayloadLine)
{
    LogCapture log(0x2000);
    unsigned char response[32] = {0};
    SMPRequest request = ReportGeneral(response, sizeof response);
    ASSERT_TRUE(SendSMPCommand(Expander("/dev/sg1", "1", "CISS:0000000000001234"), request));
    EXPECT_TRUE(log.Contains("CSMI Payload. Total Length: 2092"));
}

TEST_F(ScsiTransportTest, TimeOutsNeverGoBelowTheKernelsFloor)
{
    // 0 is the transport's default (60 s); anything under 7 s is raised to
    // it, on a generic node (which takes the time-out as given) as on bsg.
    const struct
    {
        // The milliseconds sent are the seconds after raising, times 1000, plus 1: 6 becomes 7 and
        // is sent as 7001, 1000 is sent as 1000001. The rows 6 and 7 give the same result and so
        // mark the edge.
        unsigned int seconds;
        std::uint64_t sent;   // milliseconds
    } cases[] = {{0, 60001}, {1, 7001}, {6, 7001}, {7, 7001}, {1000, 1000001}};
    unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
    unsigned char data[36] = {0};
    for (const auto& c : cases) {
        for (const char* node : {"/dev/sg2", "/dev/bsg/2:0:0:0"}) {
            SCSIRequest request = ScsiRequest(cdb, 6, TRANSFER_FROM_DEVICE, data, sizeof data, nullptr, 0);
            // Set after the request is built and before it is sent, so the row's value is the one
            // the transport sees.
            request.timeout = c.seconds;
            ASSERT_TRUE(SendSCSICommand(Generic(node), request)) << node;
            EXPECT_EQ(disk->Log().back().Value("timeout"), c.sent) << node << " " << c.seconds;
        }
    }
}

TEST(ScsiHostLimit, LongerThanTheHostCarriesIsRefusedUnsent)
{
    // A host taking at most 64 KiB in one command (max_hw_sectors_kb).
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::FromJson(R"({"pci": [
      {"address": "0000:00:1f.2", "vendor": "0x7e59", "device": "0x2822", "subsystem_vendor": "0x7e59",
       "subsystem_device": "0x0001", "class": "0x010601", "driver": "ahci",
       "hosts": [{"host": 0, "proc_name": "ahci", "max_hw_sectors_kb": 64, "devices": [
         {"address": "0:0:0:0", "type": 0, "vendor": "SIM", "model": "DISK", "rev": "1.0", "serial": "S1",
          "id": "d", "sg": 0, "block": {"name": "sda", "size": 1000000}}]}]}]})",
                                                                   &error);
    // FromJson gives no machine when it fails, so the test stops here and shows the parser's text.
    ASSERT_TRUE(machine) << error;
    machine->Install();
    // The disk is found by its "id" in the description, and its log serves the generic, block and
    // bsg nodes alike.
    std::shared_ptr<Sim::ScsiDisk> disk = machine->Disk("d");
    ASSERT_TRUE(disk);
    for (const char* node : {"/dev/sg0", "/dev/sda", "/dev/bsg/0:0:0:0"}) {
        const std::string handle = Handle({{SPID_DEVICE_NODE, node}, {SPID_PROTOCOL, "5"}});
        EXPECT_EQ(MaxTransferLength(handle), 65536u) << node;
        std::vector<unsigned char> data(65537);
        // READ BUFFER whose allocation length in bytes 6 to 8 is 01 00 01, or 65537, one byte over
        // the 64 KiB limit.
        unsigned char cdb[10] = {0x3C, 0x02, 0, 0, 0, 0, 0x01, 0x00, 0x01, 0};
        // Taken anew for each node, because the accepted commands of the previous round have made
        // the log longer.
        const std::size_t sent = disk->Log().size();
        SCSIRequest request = ScsiRequest(cdb, 10, TRANSFER_FROM_DEVICE, data.data(), 65537, nullptr, 0);
        EXPECT_FALSE(SendSCSICommand(handle, request)) << node;
        EXPECT_EQ(request.osError, static_cast<unsigned int>(EINVAL)) << node;
        EXPECT_EQ(disk->Log().size(), sent) << node;
        // The CDB still asks for 65537 bytes and yet this one goes. The limit is held against the
        // length of the caller's buffer, not against the length written in the CDB.
        request = ScsiRequest(cdb, 10, TRANSFER_FROM_DEVICE, data.data(), 65536, nullptr, 0);
        EXPECT_TRUE(SendSCSICommand(handle, request)) << node;
        // A command without a direction goes without its buffer: the block
        // node refuses a length without a direction.
        unsigned char ready[6] = {0};
        request = ScsiRequest(ready, 6, TRANSFER_NONE, data.data(), 512, nullptr, 0);
        EXPECT_TRUE(SendSCSICommand(handle, request)) << node;
    }
    machine->Uninstall();
}

// A host whose scatter-gather table has 4 elements, with a disk, a tape
// and an enclosure processor, and what each of their nodes carries.
const char* const kOneHostOfFourElements = R"({"pci": [
      {"address": "0000:07:00.0", "vendor": "0x7e5a", "device": "0x0097", "subsystem_vendor": "0x7e5a",
       "subsystem_device": "0x0a21", "class": "0x010700", "driver": "mpt3sas",
       "hosts": [{"host": 0, "proc_name": "mpt3sas", "sg_tablesize": 4, "devices": [
         {"address": "0:0:0:0", "type": 0, "vendor": "SIM", "model": "DISK", "rev": "1.0", "serial": "D1",
          "sg": 0, "block": {"name": "sda", "size": 1000000}},
         {"address": "0:0:1:0", "type": 1, "vendor": "SIM", "model": "TAPE", "rev": "1.0", "serial": "T1", "sg": 1},
         {"address": "0:0:2:0", "type": 13, "vendor": "SIM", "model": "SEP", "rev": "1.0", "serial": "E1",
          "sg": 2}]}]}]})";
// Pairs a node with the longest transfer expected of it on the host of four elements. The generic
// nodes have 4 times 32 KiB, or 131072 bytes, the block and bsg nodes (4 - 1) times 4 KiB, or
// 12288.
struct NodeLimit
{
    const char* node;
    std::uint32_t limit;
};
// Block and bsg nodes keep a segment for the page a buffer not starting on
// a page boundary runs onto.
const NodeLimit kEveryNodeKindsLimit[7] = {
    {"/dev/sg0", 4 * 32768}, {"/dev/sda", 3 * 4096},         {"/dev/bsg/0:0:0:0", 3 * 4096}, {"/dev/sg1", 4 * 32768},
    {"/dev/bsg/0:0:1:0", 3 * 4096}, {"/dev/sg2", 4 * 32768}, {"/dev/bsg/0:0:2:0", 3 * 4096},
};

// The host's scatter-gather table bounds every node kind, with a disk
// queue or without one (a tape, an enclosure processor): a segment is a
// page of the caller's buffer on block and bsg nodes, an element of the
// SCSI generic driver's own table (32 KiB) on its nodes.
TEST(ScsiHostLimit, EveryNodeKindIsHeldToItsHostsScatterGatherTable)
{
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::FromJson(kOneHostOfFourElements, &error);
    ASSERT_TRUE(machine) << error;
    machine->Install();
    for (const NodeLimit& c : kEveryNodeKindsLimit) {
        const std::string handle = Handle({{SPID_DEVICE_NODE, c.node}, {SPID_PROTOCOL, "5"}});
        EXPECT_EQ(MaxTransferLength(handle), c.limit) << c.node;
        // One byte more than the limit, so the same buffer serves the send that is refused and the
        // one that goes.
        std::vector<unsigned char> data(c.limit + 1);
        // INQUIRY, with room for more than it returns.
        unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
        // The CDB asks for 36 bytes in either send. Only the buffer length differs, so the refusal
        // can come from nothing but the limit.
        SCSIRequest request = ScsiRequest(cdb, 6, TRANSFER_FROM_DEVICE, data.data(), c.limit + 1, nullptr, 0);
        EXPECT_FALSE(SendSCSICommand(handle, request)) << c.node;
        EXPECT_EQ(request.osError, static_cast<unsigned int>(EINVAL)) << c.node;
        request = ScsiRequest(cdb, 6, TRANSFER_FROM_DEVICE, data.data(), c.limit, nullptr, 0);
        EXPECT_TRUE(SendSCSICommand(handle, request)) << c.node << " " << request.osError;
    }
    machine->Uninstall();
}

// What a node's host carries is read again once the node names another
// device: a generic node renumbered onto a device of another host is held
// to that host's table at once, never to the one its number had before;
// a node whose device stays where it is keeps its limit.
TEST(ScsiHostLimit, ARenumberedNodeIsHeldToItsNewDevicesHost)
{
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::FromJson(R"({"pci": [
      {"address": "0000:07:00.0", "vendor": "0x7e5a", "device": "0x0097", "subsystem_vendor": "0x7e5a",
       "subsystem_device": "0x0a21", "class": "0x010700", "driver": "mpt3sas",
       "hosts": [{"host": 0, "proc_name": "mpt3sas", "sg_tablesize": 4, "devices": [
         {"address": "0:0:0:0", "type": 1, "vendor": "SIM", "model": "TAPE", "rev": "1.0", "serial": "T1", "sg": 0}]}]},
      {"address": "0000:08:00.0", "vendor": "0x7e5a", "device": "0x0097", "subsystem_vendor": "0x7e5a",
       "subsystem_device": "0x0a21", "class": "0x010700", "driver": "mpt3sas",
       "hosts": [{"host": 1, "proc_name": "mpt3sas", "sg_tablesize": 16, "devices": [
         {"address": "1:0:0:0", "type": 1, "vendor": "SIM", "model": "TAPE", "rev": "1.0", "serial": "T2", "sg": 1}]}]}],
      "script": [{"renumber_nodes": {"sg": {"0": 1, "1": 0}}}]})",
                                                                   &error);
    ASSERT_TRUE(machine) << error;
    machine->Install();
    const std::string sg0 = Handle({{SPID_DEVICE_NODE, "/dev/sg0"}, {SPID_PROTOCOL, "5"}});
    const std::string sg1 = Handle({{SPID_DEVICE_NODE, "/dev/sg1"}, {SPID_PROTOCOL, "5"}});
    // Room for the larger of the two hosts' limits: 16 elements of 32 KiB are 524288 bytes.
    std::vector<unsigned char> data(16 * 32768);
    unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
    // Asked twice, so that a limit kept from the first look is in place before the nodes change
    // their numbers. Without that the test could not show that a kept value is dropped.
    for (int look = 0; look < 2; ++look) {
        EXPECT_EQ(MaxTransferLength(sg0), 4u * 32768u) << look;
        EXPECT_EQ(MaxTransferLength(sg1), 16u * 32768u) << look;
    }
    // Exchanges the numbers of the two nodes. The handles are not made again: the same strings now
    // lead to the other device.
    ASSERT_TRUE(machine->AdvanceScript());
    EXPECT_EQ(MaxTransferLength(sg0), 16u * 32768u);
    EXPECT_EQ(MaxTransferLength(sg1), 4u * 32768u);
    // The command goes by the new device's host: longer than the old one's.
    SCSIRequest request = ScsiRequest(cdb, 6, TRANSFER_FROM_DEVICE, data.data(), 8 * 32768, nullptr, 0);
    // 8 times 32768 is 262144 bytes, between the limits of 131072 and 524288. It passes on sg0 and
    // is refused on sg1, so a limit left from before would turn both results round.
    EXPECT_TRUE(SendSCSICommand(sg0, request)) << request.osError;
    request = ScsiRequest(cdb, 6, TRANSFER_FROM_DEVICE, data.data(), 8 * 32768, nullptr, 0);
    EXPECT_FALSE(SendSCSICommand(sg1, request));
    EXPECT_EQ(request.osError, static_cast<unsigned int>(EINVAL));
    machine->Uninstall();
}

// Parallel flashes ask for their nodes' limits at once: each thread gets
// its own node's limit, read or kept.
TEST(ScsiHostLimit, NodesAskedFromSeveralThreadsAtOnceGetTheirOwnLimits)
{
    std::string error;
    std::unique_ptr<Sim::Machine> machine = Sim::Machine::FromJson(kOneHostOfFourElements, &error);
    ASSERT_TRUE(machine) << error;
    machine->Install();
    const NodeLimit* nodes = kEveryNodeKindsLimit;
    std::vector<std::thread> threads;
    // One counter for each thread, each written by its own thread alone, so no lock is needed. The
    // elements are int because neighbouring elements of a vector<bool> share storage and could not
    // be written at the same time.
    std::vector<int> wrong(7, 0);
    for (std::size_t t = 0; t < 7; ++t)
        threads.emplace_back([&, t] {
            const std::string handle = Handle({{SPID_DEVICE_NODE, nodes[t].node}, {SPID_PROTOCOL, "5"}});
            // Fifty rounds let the first reading by one thread run beside answers already kept for
            // others. Mismatches are counted here and checked after the threads have ended.
            for (int i = 0; i < 50; ++i)
                if (MaxTransferLength(handle) != nodes[t].limit)
                    ++wrong[t];
        });
    // The counters may be read and the machine uninstalled only once all threads have been joined,
    // as they use both.
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t t = 0; t < 7; ++t)
        EXPECT_EQ(wrong[t], 0) << nodes[t].node;
    machine->Uninstall();
}

// aac_send_raw_srb copies each scatter-gather entry whole: no longer than
// the host's max_sectors on an adapter of the new interface (its disks'
// max_segment_size shows it), 64 KiB on the others; a device behind the
// controller takes its command wrapped, 372 bytes of carrier payload more,
// in a 16-bit size. A CSMI pass-through goes to the adapter's SCSI host as
// one command: no more than its scatter-gather table maps, a page each.
TEST(ScsiHostLimit, TheAacraidAndCsmiRoutesAreHeldToTheirDriversLimit)
{
    // The word OPTIONS in capitals is a placeholder that each case replaces with its own value. It
    // must stay the first text in capitals of that spelling, since the replacement takes the first
    // match and its 7 characters.
    const char* machineText = R"({"pci": [
      {"address": "0000:02:00.0", "vendor": "0x7e59", "device": "0x0200", "subsystem_vendor": "0x7e59",
       "subsystem_device": "0x0001", "class": "0x010400", "driver": "aacraid",
       "hosts": [{"host": 0, "proc_name": "aacraid", "devices": [
         {"address": "0:0:0:0", "type": 0, "vendor": "SIM", "model": "LD", "rev": "1.0", "serial": "L1",
          "sg": 0, "block": {"name": "sda", "size": 1000000}}]}]},
      {"address": "0000:07:00.0", "vendor": "0x7e5a", "device": "0x0072", "subsystem_vendor": "0x7e5a",
       "subsystem_device": "0x0a11", "class": "0x010700", "driver": "mpt2sas",
       "hosts": [{"host": 1, "proc_name": "mpt2sas", "sg_tablesize": 6}]}],
      "aacraid": [{"node": "/dev/aac0", "options": "OPTIONS", "max_sectors": 512,
                   "devices": [{"bus": 0, "target": 1, "lun": 0, "id": "n1"}]}],
      "csmi": {"node": "/dev/mpt2ctl", "adapters": [{"controller": 0, "pci": "0000:07:00.0"}]}})";
    // 512 sectors of 512 bytes make 262144. The wrapped case has to fit carrier and data in 65535,
    // which leaves 65535 - 372 = 65163 bytes for the caller, whatever the adapter's interface
    // would allow.
    const struct
    {
        const char* options;
        const char* address;
        std::uint32_t limit;
    } cases[] = {
        {"0x00030000", "SCSI:0:1:0", 262144},          // the new interface: max_sectors
        {"0x00010000", "SCSI:0:1:0", 65536},           // the others: 64 KiB
        {"0x00030000", "CISS:0000004100000000", 65535 - 372},
    };
    for (const auto& c : cases) {
        std::string text = machineText;
        text.replace(text.find("OPTIONS"), 7, c.options);
        std::string error;
        std::unique_ptr<Sim::Machine> machine = Sim::Machine::FromJson(text, &error);
        ASSERT_TRUE(machine) << error;
        machine->Install();
        const std::string handle =
            Handle({{SPID_DEVICE_NODE, "/dev/aac0"}, {SPID_PROTOCOL, "2"}, {SPID_PROTOCOL_ADDRESS, c.address},
                    {SPID_PARENT_PROTOCOL_ADDRESS, "SCSI:0:0:0"}, {SPID_BASE_ID, "/sys/bus/pci/devices/0000:02:00.0"}});
        EXPECT_EQ(MaxTransferLength(handle), c.limit) << c.options << " " << c.address;
        // The wrapped address is left out of the sending part, because this machine describes no
        // drive behind the controller that could answer.
        if (std::string(c.address) == "SCSI:0:1:0") {
            // The simulated adapter agrees: the limit goes, a byte more is refused.
            std::vector<unsigned char> data(c.limit + 1);
            unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
            const std::string native =
                Handle({{SPID_DEVICE_NODE, "/dev/aac0"}, {SPID_PROTOCOL, "2"}, {SPID_PROTOCOL_ADDRESS, c.address}});
            SCSIRequest request = ScsiRequest(cdb, 6, TRANSFER_FROM_DEVICE, data.data(), c.limit, nullptr, 0);
            EXPECT_TRUE(SendSCSICommand(native, request)) << c.options << " " << request.osError;
            request = ScsiRequest(cdb, 6, TRANSFER_FROM_DEVICE, data.data(), c.limit + 1, nullptr, 0);
            EXPECT_FALSE(SendSCSICommand(native, request)) << c.options;
            EXPECT_EQ(request.osError, static_cast<unsigned int>(EINVAL)) << c.options;
        }
        // The CSMI adapter sits on the other PCI function with a table of 6, so its limit is 6
        // times 4096, or 24576, in each case. The aacraid options must not influence it.
        const std::string csmi = Handle({{SPID_DEVICE_NODE, "/dev/mpt2ctl"}, {SPID_PROTOCOL, "3"},
                                         {SPID_BASE_ID, "/sys/bus/pci/devices/0000:07:00.0"}});
        EXPECT_EQ(MaxTransferLength(csmi), 6u * 4096u);
        // Each case builds and installs its own machine, so the present one is taken down before
        // the next.
        machine->Uninstall();
    }
}

// The CSMI adapter's limit is its SCSI hosts' table and the largest
// transfer of the disks below those hosts; another adapter's disks,
// however small their queues, do not count, even where that adapter's
// host number begins with this one's (host 11 against host 1).
TEST(ScsiHostLimit, TheCsmiRouteCountsTheDisksOfItsOwnHostsOnly)
{
    // MINE stands for a bare number without quotes and is replaced for each case. The second
    // adapter's host 11 is fixed at 64 KiB, so if its disk were counted, the result would be 65536
    // in both cases.
    const char* machineText = R"({"pci": [
      {"address": "0000:07:00.0", "vendor": "0x7e5a", "device": "0x0072", "subsystem_vendor": "0x7e5a",
       "subsystem_device": "0x0a11", "class": "0x010700", "driver": "mpt2sas",
       "hosts": [{"host": 1, "proc_name": "mpt2sas", "sg_tablesize": 2048, "max_hw_sectors_kb": MINE,
                  "devices": [
         {"address": "1:0:0:0", "type": 0, "vendor": "SIM", "model": "D0", "rev": "1.0", "serial": "S0",
          "sg": 0, "block": {"name": "sda", "size": 1000000}},
         {"address": "1:0:5:0", "type": 0, "vendor": "SIM", "model": "D1", "rev": "1.0", "serial": "S1",
          "sg": 1, "block": {"name": "sdb", "size": 1000000}}]}]},
      {"address": "0000:08:00.0", "vendor": "0x7e5a", "device": "0x0072", "subsystem_vendor": "0x7e5a",
       "subsystem_device": "0x0a11", "class": "0x010700", "driver": "mpt2sas",
       "hosts": [{"host": 11, "proc_name": "mpt2sas", "sg_tablesize": 2048, "max_hw_sectors_kb": 64,
                  "devices": [
         {"address": "11:0:0:0", "type": 0, "vendor": "SIM", "model": "D2", "rev": "1.0", "serial": "S2",
          "sg": 2, "block": {"name": "sdc", "size": 1000000}}]}]}],
      "csmi": {"node": "/dev/mpt2ctl", "adapters": [{"controller": 0, "pci": "0000:07:00.0"}]}})";
    // The smaller of two limits wins. The table allows 2048 pages of 4096 bytes, or 8 MiB. Queues
    // of 256 KiB are below that and decide the first case, queues of 32768 KiB (32 MiB) are above
    // it and leave the table to decide the second.
    const struct
    {
        const char* mine;
        std::uint32_t limit;
    } cases[] = {
        {"256", 256u * 1024u},    // its disks' queues are the tighter limit
        {"32768", 2048u * 4096u}, // its host's table is
    };
    for (const auto& c : cases) {
        std::string text = machineText;
        text.replace(text.find("MINE"), 4, c.mine);
        std::string error;
        std::unique_ptr<Sim::Machine> machine = Sim::Machine::FromJson(text, &error);
        ASSERT_TRUE(machine) << error;
        machine->Install();
        const std::string csmi = Handle({{SPID_DEVICE_NODE, "/dev/mpt2ctl"}, {SPID_PROTOCOL, "3"},
                                         {SPID_BASE_ID, "/sys/bus/pci/devices/0000:07:00.0"}});
        EXPECT_EQ(MaxTransferLength(csmi), c.limit) << c.mine;
        machine->Uninstall();
    }
}

// A reply is as long as it came back: every route writes back the data
// bytes received (the length less the residual count the kernel or the
// adapter reported), so nothing past them passes as the device's.
TEST_F(ScsiTransportTest, ShortReplyWritesBackTheBytesReceivedOnEveryRoute)
{
    // Joins a handle with the disk that answers it, because the fault has to be pushed on the disk
    // at the end of that route: the wrapped route ends at the hidden disk, the others at the
    // shared one.
    struct Route
    {
        const char* name;
        std::string handle;
        std::shared_ptr<Sim::ScsiDisk> model;
    };
    const Route routes[] = {
        {"SG_IO v3", Generic(), disk},
        {"SG_IO v4 (bsg)", Generic("/dev/bsg/2:0:0:0"), disk},
        {"aacraid raw SRB",
         Handle({{SPID_DEVICE_NODE, "/dev/aac0"}, {SPID_PROTOCOL, "2"}, {SPID_PROTOCOL_ADDRESS, "SCSI:0:1:0"}}), disk},
        {"aacraid wrapped SSP",
         Handle({{SPID_DEVICE_NODE, "/dev/aac0"}, {SPID_PROTOCOL, "2"}, {SPID_PROTOCOL_ADDRESS, "CISS:0000004100000000"},
                 {SPID_PARENT_PROTOCOL_ADDRESS, "SCSI:0:0:0"}}),
         hidden},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        // The disk returns 20 of the 36 bytes, so a residual of 16 has to be taken off: 36 - 16 =
        // 20.
        route.model->Faults().Push(Sim::Fault::ShortReply(20));
        unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
        unsigned char data[36];
        // A pattern the disk does not send, so the vendor string found at byte 8 can only have
        // come with this reply. It lies within the 20 bytes received.
        std::memset(data, 0xEE, sizeof data);
        SCSIRequest request = ScsiRequest(cdb, 6, TRANSFER_FROM_DEVICE, data, sizeof data, nullptr, 0);
        ASSERT_TRUE(SendSCSICommand(route.handle, request));
        EXPECT_EQ(request.dataLength, 20u);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 8), 7), "SIMVEND");

        // A whole reply keeps its length; a write keeps the length sent.
        request = ScsiRequest(cdb, 6, TRANSFER_FROM_DEVICE, data, sizeof data, nullptr, 0);
        // The fault was used up by the first command, so this one comes back whole. It shows that
        // the shorter length belonged to that one reply and is not carried over to the next.
        ASSERT_TRUE(SendSCSICommand(route.handle, request));
        EXPECT_EQ(request.dataLength, 36u);
    }
}
