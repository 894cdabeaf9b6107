// SAS host bus adapters through the CSMI ioctls of their driver.
#include "csmicommandhandler.h"
#include "simcsminode.h"
#include "simscsidisk.h"
#include "sysmodcommand.h"
#include "sysmodtestsupport.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace Core::SysMod;
using namespace Interface::SysMod::Command;
using SysModTest::Handle;
using SysModTest::LogCapture;

namespace {

// SAS addresses are written as 16 hex digits, which Sim::ParseAddress turns into the 8 bytes that
// the requests carry. The same strings also build the "CSMI:phy:address" fields of device handles.
const char kDriveSas[] = "5000C50012345678";
const char kExpanderSas[] = "500605B000000001";

// Reads a 32-bit header field of a recorded request in host byte order. The copy avoids a
// misaligned read; the caller must make sure that offset + 4 lies within raw.
std::uint32_t Word(const std::vector<std::uint8_t>& raw, std::size_t offset)
{
    std::uint32_t value;
    std::memcpy(&value, raw.data() + offset, 4);
    return value;
}

// Puts one simulated adapter behind /dev/mpt2ctl as controller 2, with a drive and an expander
// attached. Tests queue faults on the adapter or the drive, send a command, then check both the
// caller's results and the request as the simulator recorded it.
class CsmiTest : public SysModTest::SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        adapter = std::make_shared<Sim::CsmiAdapter>();
        drive = std::make_shared<Sim::ScsiDisk>();
        expander = std::make_shared<Sim::SmpExpander>();
        // A target is registered under its SAS address, so a request reaches the drive only if its
        // destination address was filled in correctly.
        adapter->AddTarget(Sim::ParseAddress(kDriveSas), drive);
        adapter->AddExpander(Sim::ParseAddress(kExpanderSas), expander);
        AttachPhy(*adapter, kDriveSas);
        AttachPhy(*adapter, kExpanderSas, 0x20, 0x02);
        // The 2 is the controller number that the ":CSMIDEVID:2" suffix of the node names selects.
        // A node name with another number finds no adapter here.
        AddCsmiNode(2, adapter);
    }

    // One SCSI command to the drive through the SSP pass-through.
    bool Ssp(EnTransferType transfer, unsigned char* cdb, unsigned int cdbLength, unsigned char* data,
             unsigned int& length, unsigned char* sense, unsigned int& senseLength, unsigned char& status,
             const char* protocol = "3")
    {
        // The protocol is passed through the property table because it decides how the LUN field
        // of the request is filled; the plain node name used by other tests has no place for it.
        DevicePropertyTable table;
        table[SPID_DEVICE_NODE] = "/dev/mpt2ctl:CSMIDEVID:2";
        table[SPID_PROTOCOL] = protocol;
        OpenDeviceNode node(table, false);
        CSMICommandHandler handler(false);
        // Phy 4 is an arbitrary non-zero value that the tests look for in the sent request. The
        // SAS address is copied in below.
        CSMIAddress address = {4, {0}};
        Sim::LunAddress sas = Sim::ParseAddress(kDriveSas);
        std::memcpy(address.sasAddress, sas.data(), 8);
        bool result = handler.SendCSMISSPPassthruCommand(node, transfer, address, cdb, cdbLength, data, length, sense,
                                                         senseLength, status);
        // The handler ends with this call, so its error code is kept in the fixture, where a test
        // can still read it after a failed command.
        lastError = handler.m_lastError;
        return result;
    }

    std::shared_ptr<Sim::CsmiAdapter> adapter;
    std::shared_ptr<Sim::ScsiDisk> drive;
    std::shared_ptr<Sim::SmpExpander> expander;
    unsigned int lastError = 0;
};

} // namespace

// Checks the header and flags of the request for each transfer type. A bidirectional transfer goes
// out just like a write: flags 2, direction 1 and the whole buffer as outgoing data.
TEST_F(CsmiTest, SspBufferFollowsTheTransferType)
{
    struct Case
    {
        EnTransferType transfer;
        std::uint8_t opcode;
        std::uint32_t length;
        std::uint32_t flags;
        std::uint16_t direction;
    };
    // Opcode 88h is READ(16), 8Ah is WRITE(16) and 00h is TEST UNIT READY, which moves no data and
    // therefore has length 0.
    const Case cases[] = {
        {TRANSFER_FROM_DEVICE, 0x88, 512, 1, 0},
        {TRANSFER_TO_DEVICE, 0x8A, 512, 2, 1},
        {TRANSFER_BIDIRECTIONAL, 0x8A, 512, 2, 1},
        {TRANSFER_NONE, 0x00, 0, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        unsigned char cdb[16] = {c.opcode};
        // Byte 13 is the low byte of the transfer length in a 16-byte read or write: one block,
        // matching the 512-byte buffer. The block address stays 0.
        cdb[13] = c.length ? 1 : 0;
        // At least one byte is allocated, so data.data() is a valid pointer even for the case
        // without data.
        std::vector<unsigned char> data(c.length ? c.length : 1, 0x3C);
        unsigned int length = c.length;
        unsigned int senseLength = 0;
        // Starts at a value no good command returns, so the 0 expected below must have been
        // written by the call.
        unsigned char status = 0xFF;
        ASSERT_TRUE(Ssp(c.transfer, cdb, c.opcode == 0 ? 6 : 16, data.data(), length, nullptr, senseLength, status));
        EXPECT_EQ(status, 0);
        const Sim::CommandRecord& sent = drive->Log().back();
        EXPECT_EQ(sent.route, "CSMI SSP");
        EXPECT_EQ(Word(sent.raw, 0), 2u);                 // controller number
        // The length covers the fixed part of the buffer and the data behind it: 512 + 360 = 872
        // for a read or write, 360 for a command without data.
        EXPECT_EQ(Word(sent.raw, 4), c.length + 360);     // Length
        EXPECT_EQ(Word(sent.raw, 12), 60u);               // Timeout
        EXPECT_EQ(sent.raw[16], c.direction);             // Direction
        EXPECT_EQ(sent.Value("flags"), c.flags);
        EXPECT_EQ(sent.Value("phy"), 4u);
        EXPECT_EQ(sent.Value("port"), 0xFFu);
        EXPECT_EQ(sent.address, Sim::ParseAddress(kDriveSas));
        // For a read the drive must see no outgoing data, although the caller's buffer was filled
        // with 3Ch before the call.
        EXPECT_EQ(sent.dataOutLength, c.direction ? c.length : 0u);
        if (c.direction) {
            EXPECT_EQ(sent.dataOut[0], 0x3C);
        }
    }
    // Both writes went to block 0, so the data must have arrived in the drive's storage and not
    // just in the recorded request.
    EXPECT_EQ(drive->Block(0)[0], 0x3C);
}

// The data and sense lengths are in-out values: they go in as the room available and come back as
// the bytes really delivered.
TEST_F(CsmiTest, ShortTransferAndSenseLengths)
{
    // A pushed fault applies to the next command the drive receives. Here it answers an INQUIRY
    // for 36 bytes with only 20.
    drive->Faults().Push(Sim::Fault::ShortReply(20));
    unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
    unsigned char data[36];
    std::memset(data, 0xEE, sizeof data);
    unsigned int length = sizeof data;
    unsigned int senseLength = 0;
    unsigned char status = 0;
    ASSERT_TRUE(Ssp(TRANSFER_FROM_DEVICE, cdb, 6, data, length, nullptr, senseLength, status));
    EXPECT_EQ(length, 20u);
    // The first byte past the 20 delivered keeps its fill value, so the copy follows the moved
    // count and not the size of the buffer.
    EXPECT_EQ(data[20], 0xEE);

    // The fixed-format sense data is 18 bytes long. With room for 32 the length comes back as 18;
    // with room for 8 it stays 8 and the copy is cut there.
    for (unsigned int room : {32u, 8u}) {
        SCOPED_TRACE(room);
        drive->Faults().Push(Sim::Fault::CheckCondition(0x05, 0x24, 0x00));
        unsigned char sense[32];
        std::memset(sense, 0xEE, sizeof sense);
        // Must be set again before each command, since the short reply above lowered it to 20.
        length = sizeof data;
        senseLength = room;
        // A check condition still counts as a delivered command: the call returns true and the
        // SCSI status of 2 carries the outcome.
        ASSERT_TRUE(Ssp(TRANSFER_FROM_DEVICE, cdb, 6, data, length, sense, senseLength, status));
        EXPECT_EQ(status, 2);
        EXPECT_EQ(senseLength, room < 18 ? room : 18u);
        // Byte 12 of fixed-format sense is the additional sense code, 24h here. With room for 8 it
        // is never reached and the fill value remains.
        EXPECT_EQ(sense[12], room > 12 ? 0x24 : 0xEE);
    }
}

// The request area is kept between commands of a thread: what a reply
// wrote into it (status, sense, moved count) and what a sent piece put
// there never reaches the next command.
TEST_F(CsmiTest, NextRequestStartsCleanAfterAReplyFilledTheLastOne)
{
    unsigned char ready[6] = {0x00, 0, 0, 0, 0, 0};
    // Sends one command and returns a copy of the raw request, so that it can be compared after
    // later commands were logged. It uses EXPECT_TRUE because the ASSERT macros cannot be used in
    // a function that returns a value.
    auto send = [&](EnTransferType transfer, unsigned char* cdb, unsigned int cdbLength, std::vector<unsigned char>& data) {
        unsigned int length = static_cast<unsigned int>(data.size());
        unsigned char sense[32];
        unsigned int senseLength = sizeof sense;
        unsigned char status = 0;
        EXPECT_TRUE(Ssp(transfer, cdb, cdbLength, data.empty() ? nullptr : data.data(), length, sense, senseLength,
                        status));
        return drive->Log().back().raw;
    };
    std::vector<unsigned char> none;
    // The reference: a command without data, sent before any check condition or write of this test
    // has touched the request area.
    const std::vector<std::uint8_t> first = send(TRANSFER_NONE, ready, 6, none);

    // The check condition leaves a status and sense bytes behind, and the write after it leaves
    // 512 bytes of 5Ah. Both must have happened before the comparison for it to prove anything.
    drive->Faults().Push(Sim::Fault::CheckCondition(0x05, 0x24, 0x00));
    send(TRANSFER_NONE, ready, 6, none);
    unsigned char write[16] = {0x8A};
    write[13] = 1;
    std::vector<unsigned char> piece(512, 0x5A);
    send(TRANSFER_TO_DEVICE, write, 16, piece);
    // The comparison covers the whole raw request, so a single leftover byte in any field makes it
    // fail.
    EXPECT_EQ(send(TRANSFER_NONE, ready, 6, none), first);

    // A read after the write: the data the drive returns, nothing of the
    // piece sent before.
    unsigned char read[16] = {0x88};
    // Reads block 1, while the write went to block 0. Had it read block 0, the 5Ah it returned
    // could not be told apart from data left over from the write.
    read[9] = 1;
    read[13] = 1;
    std::vector<unsigned char> block(512, 0xEE);
    send(TRANSFER_FROM_DEVICE, read, 16, block);
    const std::vector<std::uint8_t> stored = drive->Block(1);
    // Stops the test if the block is shorter than 512 bytes, because the iterator range below
    // would then run past its end.
    ASSERT_GE(stored.size(), 512u);
    EXPECT_EQ(block, std::vector<unsigned char>(stored.begin(), stored.begin() + 512));
}

TEST_F(CsmiTest, LunFieldCarriesTheSasAddressOnPqiProtocols)
{
    // Only protocol "4" puts the SAS address into the LUN field. Protocol "3" and an empty
    // protocol leave all 8 bytes zero.
    for (const char* protocol : {"3", "4", ""}) {
        SCOPED_TRACE(protocol);
        unsigned char cdb[6] = {0};
        unsigned int length = 0;
        unsigned int senseLength = 0;
        unsigned char status = 0;
        ASSERT_TRUE(Ssp(TRANSFER_NONE, cdb, 6, nullptr, length, nullptr, senseLength, status, protocol));
        // The LUN field takes up bytes 32 to 39 of the raw request.
        std::vector<std::uint8_t> lun(drive->Log().back().raw.begin() + 32, drive->Log().back().raw.begin() + 40);
        Sim::LunAddress expected = std::string(protocol) == "4" ? Sim::ParseAddress(kDriveSas) : Sim::LunAddress{};
        EXPECT_EQ(lun, std::vector<std::uint8_t>(expected.begin(), expected.end()));
    }
}

// The ioctl itself succeeds here while the header of the reply holds a non-zero return code. Each
// kind of request must treat that as a failure, even though the system reported no error.
TEST_F(CsmiTest, ReturnCodeFailsEveryUsedReply)
{
    LogCapture log(64);
    unsigned char cdb[6] = {0};
    unsigned int length = 0;
    unsigned int senseLength = 0;
    unsigned char status = 0;
    adapter->Faults().Push(Sim::Fault::ReturnCode(1));
    EXPECT_FALSE(Ssp(TRANSFER_NONE, cdb, 6, nullptr, length, nullptr, senseLength, status));
    EXPECT_TRUE(log.Contains("CSMIPT Failed. Code 0x00000001"));
    // The driver answered but refused: an I/O error, never osError 0.
    EXPECT_EQ(lastError, static_cast<unsigned int>(EIO));
    // The same refusal through the public entry point, where the error has to travel from the
    // handler into the osError of the request.
    adapter->Faults().Push(Sim::Fault::ReturnCode(1));
    SCSIRequest request = SysModTest::ScsiRequest(cdb, 6, TRANSFER_NONE, nullptr, 0, nullptr, 0);
    EXPECT_FALSE(SendSCSICommand(Handle({{SPID_DEVICE_NODE, "/dev/mpt2ctl:CSMIDEVID:2"}, {SPID_PROTOCOL, "3"},
                                         {SPID_PROTOCOL_ADDRESS, std::string("CSMI:4:") + kDriveSas}}),
                                 request));
    EXPECT_EQ(request.osError, static_cast<unsigned int>(EIO));

    // One handler serves the remaining requests. Each of them gets its own pushed return code,
    // because a fault is used up by the request that meets it.
    OpenDeviceNode node(std::string("/dev/mpt2ctl:CSMIDEVID:2"), false);
    CSMICommandHandler handler(false);
    adapter->Faults().Push(Sim::Fault::ReturnCode(1));
    EXPECT_FALSE(handler.SendHBAControllerConfigCommand(node));
    adapter->Faults().Push(Sim::Fault::ReturnCode(1));
    EXPECT_FALSE(handler.SendDriverInfoCommand(node));
    adapter->Faults().Push(Sim::Fault::ReturnCode(1));
    EXPECT_FALSE(handler.SendControllerStatusCommand(node));
    EXPECT_EQ(handler.m_lastError, static_cast<unsigned int>(EIO));

    Sim::LunAddress expanderAddress = Sim::ParseAddress(kExpanderSas);
    unsigned char* sas = expanderAddress.data();
    unsigned char frameType = 0x40, function = 0x00, result = 0xFF, reserved = 0, connection = 0;
    unsigned char response[64];
    adapter->Faults().Push(Sim::Fault::ReturnCode(1));
    EXPECT_FALSE(handler.SendCSMISMPPassthruCommand(node, TRANSFER_NONE, 0, 0xFF, sas, frameType, function, nullptr, 0,
                                                    result, reserved, response, sizeof response, connection));
    EXPECT_EQ(handler.m_lastError, static_cast<unsigned int>(EIO));

    // A generic request gets its return code back and fails on it.
    _CSMI_SAS_CNTLR_STATUS_BUFFER buffer;
    std::memset(&buffer, 0, sizeof buffer);
    unsigned int returnCode = 0;
    // A code other than the 1 used before, so the value handed back must come from this reply.
    adapter->Faults().Push(Sim::Fault::ReturnCode(3));
    EXPECT_FALSE(handler.SendCSMICommand(node, CC_CSMI_SAS_GET_CNTLR_STATUS, &buffer, sizeof buffer, returnCode));
    EXPECT_EQ(returnCode, 3u);

    // A refused pause or resume is no success: the activity did not change.
    CSMIAddress address = {0, {0}};
    adapter->Faults().Push(Sim::Fault::ReturnCode(1));
    EXPECT_FALSE(handler.SendPauseBackgroundActivityCommand(node, address, true));
    // Pause and resume are refused with different codes, so the log line with code 2 can only
    // belong to the resume.
    adapter->Faults().Push(Sim::Fault::ReturnCode(2));
    EXPECT_FALSE(handler.SendPauseBackgroundActivityCommand(node, address, false));
    EXPECT_TRUE(log.Contains("CSMI pause/resume failed. Code 0x00000002"));
    EXPECT_EQ(handler.m_lastError, static_cast<unsigned int>(EIO));
}

// Each information request keeps its reply in the handler, to be read through the matching
// accessor after a successful send. The logged lengths are the full buffer sizes of the three
// requests.
TEST_F(CsmiTest, InformationRequestsAnswerFromTheAdapter)
{
    OpenDeviceNode node(std::string("/dev/mpt2ctl:CSMIDEVID:2"), false);
    CSMICommandHandler handler(false);
    ASSERT_TRUE(handler.SendHBAControllerConfigCommand(node));
    EXPECT_EQ(handler.ControllerConfig().usSlotNumber, 1);
    EXPECT_EQ(handler.ControllerConfig().bBusNumber, 3);
    EXPECT_STREQ(handler.ControllerConfig().szSerialNumber, "SIMHBA0001");
    EXPECT_EQ(adapter->Log().back().Value("length"), 200u);
    ASSERT_TRUE(handler.SendDriverInfoCommand(node));
    EXPECT_EQ(handler.DriverInfo().usReleaseRevision, 4);
    EXPECT_EQ(adapter->Log().back().Value("length"), 196u);
    ASSERT_TRUE(handler.SendControllerStatusCommand(node));
    EXPECT_EQ(handler.ControllerStatus().uStatus, 1u);
    EXPECT_EQ(adapter->Log().back().Value("length"), 56u);
    // This request fails on this adapter without any pushed fault.
    EXPECT_FALSE(handler.SendSAControllerConfigCommand(node));

    // The same device file but controller number 5, which has no adapter behind it. The request
    // fails with ENODEV.
    OpenDeviceNode otherController(std::string("/dev/mpt2ctl:CSMIDEVID:5"), false);
    EXPECT_FALSE(handler.SendHBAControllerConfigCommand(otherController));
    EXPECT_EQ(handler.m_lastError, static_cast<unsigned int>(ENODEV));
}

// Pause and resume share one entry point; the flag in CSMIRequest selects between two control
// codes. The SAS address comes from the protocol address of the handle.
TEST_F(CsmiTest, PauseAndResumeOfATarget)
{
    std::string handle = Handle({{SPID_DEVICE_NODE, "/dev/mpt2ctl:CSMIDEVID:2"}, {SPID_PROTOCOL, "3"},
                                 {SPID_PROTOCOL_ADDRESS, std::string("CSMI:1:") + kDriveSas}});
    CSMIRequest pause = {true};
    CSMIRequest resume = {false};
    ASSERT_TRUE(SendCSMICommand(handle, pause));
    EXPECT_EQ(adapter->Log().back().Value("code"), 0xCC770031u);
    EXPECT_EQ(adapter->Log().back().Value("length"), 92u);
    EXPECT_EQ(adapter->Log().back().address, Sim::ParseAddress(kDriveSas));
    ASSERT_TRUE(SendCSMICommand(handle, resume));
    EXPECT_EQ(adapter->Log().back().Value("code"), 0xCC770032u);
    adapter->Faults().Push(Sim::Fault::ReturnCode(1));
    EXPECT_FALSE(SendCSMICommand(handle, pause));

    // Taken after the refused pause, which was still logged. The count must not change below,
    // which shows that a bad address is turned down before anything is sent.
    const std::size_t sent = adapter->Log().size();
    // In order: the wrong prefix, no phy and no SAS address, a phy without a SAS address, and an
    // empty address.
    for (const char* address : {"CISS:0000004000000000", "CSMI", "CSMI:1", ""}) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(SendCSMICommand(Handle({{SPID_DEVICE_NODE, "/dev/mpt2ctl:CSMIDEVID:2"},
                                             {SPID_PROTOCOL_ADDRESS, address}}),
                                     pause));
    }
    EXPECT_EQ(adapter->Log().size(), sent);
}

TEST_F(CsmiTest, ScsiEntryPointNeedsAFullCsmiAddress)
{
    LogCapture log(32);
    unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
    unsigned char data[36];
    SCSIRequest request = SysModTest::ScsiRequest(cdb, 6, TRANSFER_FROM_DEVICE, data, sizeof data, nullptr, 0, 0);
    std::string good = Handle({{SPID_DEVICE_NODE, "/dev/mpt2ctl:CSMIDEVID:2"}, {SPID_PROTOCOL, "3"},
                               {SPID_PROTOCOL_ADDRESS, std::string("CSMI:1:") + kDriveSas}});
    ASSERT_TRUE(SendSCSICommand(good, request));
    EXPECT_EQ(request.dataLength, 36u);
    // The phy comes from the "CSMI:1:" part of the handle.
    EXPECT_EQ(drive->Log().back().Value("phy"), 1u);

    // The address names a phy but no SAS address, so there is no destination. The drive's log
    // stays at the one command of the good handle.
    std::string noSas = Handle({{SPID_DEVICE_NODE, "/dev/mpt2ctl:CSMIDEVID:2"}, {SPID_PROTOCOL, "3"},
                                {SPID_PROTOCOL_ADDRESS, "CSMI:2"}});
    EXPECT_FALSE(SendSCSICommand(noSas, request));
    EXPECT_TRUE(log.Contains("Invalid or empty CSMI address."));
    EXPECT_EQ(drive->Log().size(), 1u);
}

// An SMP request goes to the expander, and its reply comes back through the reference arguments
// and the response buffer. The caller's room limits the copy, and an oversized request is not
// sent.
TEST_F(CsmiTest, SmpPassThroughAndItsLimits)
{
    expander->SetResponse(0x00, 0x00, std::vector<std::uint8_t>(28, 0x11));
    OpenDeviceNode node(std::string("/dev/mpt2ctl:CSMIDEVID:2"), false);
    CSMICommandHandler handler(false);
    Sim::LunAddress expanderAddress = Sim::ParseAddress(kExpanderSas);
    unsigned char* sas = expanderAddress.data();
    unsigned char request[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // frameType goes in as 40h, an SMP request, and is overwritten with the 41h of the response.
    // result and connection start at FFh so that the expected 0 must come from the reply.
    unsigned char frameType = 0x40, function = 0x00, result = 0xFF, reserved = 0, connection = 0xFF;
    unsigned char response[16];
    std::memset(response, 0xEE, sizeof response);
    // The expander holds 28 bytes of response data but the call offers room for 8. Byte 7 is
    // therefore filled and byte 8 of the larger array keeps EEh.
    ASSERT_TRUE(handler.SendCSMISMPPassthruCommand(node, TRANSFER_NONE, 1, 0xFF, sas, frameType, function, request,
                                                   sizeof request, result, reserved, response, 8, connection));
    EXPECT_EQ(frameType, 0x41);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(reserved, 7);
    EXPECT_EQ(connection, 0);
    EXPECT_EQ(response[7], 0x11);
    EXPECT_EQ(response[8], 0xEE);
    EXPECT_EQ(expander->Log().back().dataOut, std::vector<std::uint8_t>(request, request + 8));

    std::vector<unsigned char> tooLong(1017);
    // 1017 bytes are more than the request frame can take. The call fails with EINVAL, and the
    // expander's log still holds only the first request.
    EXPECT_FALSE(handler.SendCSMISMPPassthruCommand(node, TRANSFER_NONE, 1, 0xFF, sas, frameType, function,
                                                    tooLong.data(), 1017, result, reserved, response, 8, connection));
    EXPECT_EQ(handler.m_lastError, static_cast<unsigned int>(EINVAL));
    EXPECT_EQ(expander->Log().size(), 1u);
}

// A CDB of 16 bytes is the longest sent in these tests; 17 bytes and 0 bytes are both refused with
// EINVAL.
TEST_F(CsmiTest, CdbThatDoesNotFitIsRefused)
{
    unsigned char cdb[17] = {0};
    unsigned int length = 0;
    unsigned int senseLength = 0;
    unsigned char status = 0;
    EXPECT_FALSE(Ssp(TRANSFER_NONE, cdb, 17, nullptr, length, nullptr, senseLength, status));
    EXPECT_FALSE(Ssp(TRANSFER_NONE, cdb, 0, nullptr, length, nullptr, senseLength, status));
    EXPECT_EQ(lastError, static_cast<unsigned int>(EINVAL));
    EXPECT_TRUE(drive->Log().empty());
    // The log of the device node is empty too, so the refusal comes before any ioctl and not from
    // the driver's answer.
    EXPECT_TRUE(platform.Node("/dev/mpt2ctl")->Log().empty());
}

// The drive offers 300 bytes of sense and the caller has room for 512, but only 256 are handed
// over. The copy is bounded by the response area as well as by the caller's buffer.
TEST_F(CsmiTest, SenseCopyStaysInsideTheResponseArea)
{
    std::vector<std::uint8_t> longSense(300, 0x6B);
    // 72h marks descriptor-format sense data, which may be longer than the 18 bytes of the fixed
    // format used in the other tests.
    longSense[0] = 0x72;
    drive->Faults().Push(Sim::Fault::CheckCondition(longSense));
    unsigned char cdb[6] = {0};
    unsigned char sense[512];
    std::memset(sense, 0xEE, sizeof sense);
    unsigned int length = 0;
    unsigned int senseLength = sizeof sense;
    unsigned char status = 0;
    ASSERT_TRUE(Ssp(TRANSFER_NONE, cdb, 6, nullptr, length, sense, senseLength, status));
    EXPECT_EQ(senseLength, 256u);
    // Bytes 255 and 256 lie on either side of the limit: the last one copied and the first one
    // left alone.
    EXPECT_EQ(sense[255], 0x6B);
    EXPECT_EQ(sense[256], 0xEE);
}

TEST_F(CsmiTest, GenericRequestLinesAndHeader)
{
    LogCapture log(64);
    OpenDeviceNode node(std::string("/dev/mpt2ctl:CSMIDEVID:2"), false);
    CSMICommandHandler handler(false);
    _CSMI_SAS_CNTLR_STATUS_BUFFER buffer;
    std::memset(&buffer, 0, sizeof buffer);
    // A timeout set by the caller does not survive: the request is logged with 60, since the
    // handler fills in the header itself.
    buffer.IoctlHeader.Timeout = 5;
    unsigned int returnCode = 99;
    ASSERT_TRUE(handler.SendCSMICommand(node, CC_CSMI_SAS_GET_CNTLR_STATUS, &buffer, sizeof buffer, returnCode));
    EXPECT_EQ(returnCode, 0u);
    EXPECT_EQ(adapter->Log().back().Value("controller"), 2u);
    EXPECT_EQ(adapter->Log().back().Value("length"), 56u);
    EXPECT_EQ(adapter->Log().back().Value("timeout"), 60u);

    // With the node gone the open fails with error 2, ENOENT. No reply exists then, so returnCode
    // must keep the 99 it was given.
    platform.RemoveNode("/dev/mpt2ctl");
    OpenDeviceNode missing(std::string("/dev/mpt2ctl:CSMIDEVID:2"), false);
    returnCode = 99;
    EXPECT_FALSE(handler.SendCSMICommand(missing, CC_CSMI_SAS_GET_CNTLR_STATUS, &buffer, sizeof buffer, returnCode));
    EXPECT_EQ(returnCode, 99u);
    EXPECT_EQ(handler.m_lastError, 2u);
    // Comparing the complete list also fixes the order of the lines and rules out extra ones. The
    // 56 is the size of the status buffer.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{
                               "CSMI(Opcode: 0xCC770003) BS:56",
                               "CSMI(Opcode: 0xCC770003) Status: OK, ReturnCode: 0x00000000, LLError: 0x00000000",
                               "Error opening node (/dev/mpt2ctl). Code: 0x00000002",
                               "CSMI(Opcode: 0xCC770003) BS:56",
                               "CSMI(Opcode: 0xCC770003) Failed. LLError: 0x00000002"}));

    // The information requests leave the last error alone on a node that
    // did not open.
    handler.m_lastError = 77;
    EXPECT_FALSE(handler.SendDriverInfoCommand(missing));
    EXPECT_EQ(handler.m_lastError, 77u);
}

// With protocol "4" the handle carries a "CISS:" address without a phy. Its 8 bytes serve both as
// the destination SAS address and as the LUN field, and the phy is sent as 0.
TEST_F(CsmiTest, ScsiEntryPointOnCsmiPqiAddressesTheLunAsSasAddress)
{
    LogCapture log(64);
    unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
    unsigned char data[36] = {0};
    SCSIRequest request = SysModTest::ScsiRequest(cdb, 6, TRANSFER_FROM_DEVICE, data, sizeof data, nullptr, 0, 0);
    ASSERT_TRUE(SendSCSICommand(Handle({{SPID_DEVICE_NODE, "/dev/mpt2ctl:CSMIDEVID:2"}, {SPID_PROTOCOL, "4"},
                                        {SPID_PROTOCOL_ADDRESS, std::string("CISS:") + kDriveSas}}),
                                request));
    const Sim::CommandRecord& sent = drive->Log().back();
    EXPECT_EQ(sent.route, "CSMI SSP");
    EXPECT_EQ(sent.Value("phy"), 0u);
    EXPECT_EQ(sent.address, Sim::ParseAddress(kDriveSas));
    std::vector<std::uint8_t> lun(sent.raw.begin() + 32, sent.raw.begin() + 40);
    Sim::LunAddress expected = Sim::ParseAddress(kDriveSas);
    EXPECT_EQ(lun, std::vector<std::uint8_t>(expected.begin(), expected.end()));
    EXPECT_TRUE(log.Contains("BSSPStatus = 0x00"));
}
