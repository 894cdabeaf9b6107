// Controller and device commands through a CISS array controller: the
// driver's pass-through on its generic node, SG_IO version 4 on its bsg
// node, and the BMIC 68h carrier (on an aacraid controller; a bsg node
// cannot carry it) for devices hidden behind the controller.
#include "csmicommandhandler.h"
#include "simaacraidnode.h"
#include "simcissnode.h"
#include "simscsidisk.h"
#include "sysmodcommand.h"
#include "sysmodtestsupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <linux/bsg.h>
#include <linux/cciss_ioctl.h>
#include <sys/ioctl.h>

using namespace Core::SysMod;
using namespace Interface::SysMod::Command;
using SysModTest::Handle;

namespace {

const char kSg[] = "/dev/sg1";
const char kBsg[] = "/dev/bsg/sim0";

SCSIRequest Inquiry(unsigned char (&cdb)[6], unsigned char* data, unsigned char* sense, std::uint32_t senseLength)
{
    static const unsigned char inquiry[6] = {0x12, 0, 0, 0, 36, 0};
    std::memcpy(cdb, inquiry, 6);
    return SysModTest::ScsiRequest(cdb, 6, TRANSFER_FROM_DEVICE, data, 36, sense, senseLength);
}

class CissTest : public SysModTest::SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        controller = std::make_shared<Sim::ArrayController>();
        drive = std::make_shared<Sim::ScsiDisk>();
        controller->AddTarget(Sim::ParseAddress("0000004000000000"), drive);
        std::vector<std::uint8_t> reply(1024);
        for (std::size_t i = 0; i < reply.size(); ++i)
            reply[i] = static_cast<std::uint8_t>(i);
        controller->SetBmicReply(0x11, reply);
        sgNode = std::make_shared<Sim::CissNode>(controller, false);
        bsgNode = std::make_shared<Sim::CissNode>(controller, true);
        platform.AddNode(kSg, sgNode);
        platform.AddNode(kBsg, bsgNode);
        // The same controller behind an aacraid adapter, where the drive is
        // hidden (its LUN does not follow the controller's bus and target)
        // and reached through the carrier.
        controller->AddTarget(Sim::ParseAddress("0000004100000000"), drive);
        auto adapter = std::make_shared<Sim::AacraidAdapter>();
        adapter->AddTarget(0, 0, 0, controller);
        platform.AddNode("/dev/aac0", std::make_shared<Sim::AacraidNode>(adapter));
    }

    static std::string Hidden()
    {
        return Handle({{SPID_DEVICE_NODE, "/dev/aac0"},
                       {SPID_PROTOCOL, "2"},
                       {SPID_PROTOCOL_ADDRESS, "CISS:0000004100000000"},
                       {SPID_PARENT_PROTOCOL_ADDRESS, "SCSI:0:0:0"},
                       {SPID_DEVICE_TYPE, "PHYSICAL_DRIVE"}});
    }

    static std::string Controller(const char* node, const char* protocol = "0")
    {
        return Handle({{SPID_DEVICE_NODE, node},
                       {SPID_PROTOCOL, protocol},
                       {SPID_PROTOCOL_ADDRESS, "CISS:0000000000000000"},
                       {SPID_DEVICE_TYPE, "ARRAY_CONTROLLER"}});
    }

    static std::string Drive(const char* node, const char* protocol = "0")
    {
        return Handle({{SPID_DEVICE_NODE, node},
                       {SPID_PROTOCOL, protocol},
                       {SPID_PROTOCOL_ADDRESS, "CISS:0000004000000000"},
                       {SPID_PARENT_PROTOCOL_ADDRESS, "CISS:0000000000000000"},
                       {SPID_DEVICE_TYPE, "PHYSICAL_DRIVE"}});
    }

    static BMICRequest Bmic(std::uint8_t opcode, unsigned char* data, std::uint32_t length, std::uint32_t timeout)
    {
        return SysModTest::BmicRequest(opcode, data, length, timeout);
    }

    // An INQUIRY to the drive that draws a check condition with `length`
    // bytes of sense (`format`, then `fill`); `sense` is preset to 0xEE so
    // that where the copy stops shows.
    SCSIRequest LongSenseInquiry(std::size_t length, std::uint8_t format, std::uint8_t fill, unsigned char* sense,
                                 std::uint32_t room)
    {
        std::vector<std::uint8_t> longSense(length, fill);
        longSense[0] = format;
        drive->Faults().Push(Sim::Fault::CheckCondition(longSense));
        std::memset(sense, 0xEE, room);
        return Inquiry(inquiryCdb, inquiryData, sense, room);
    }

    std::shared_ptr<Sim::ArrayController> controller;
    std::shared_ptr<Sim::ScsiDisk> drive;
    std::shared_ptr<Sim::CissNode> sgNode;
    std::shared_ptr<Sim::CissNode> bsgNode;
    unsigned char inquiryCdb[6];
    unsigned char inquiryData[36];
};

} // namespace

TEST_F(CissTest, ControllerCommandOnGenericNodeGoesAsCissPassThrough)
{
    struct Case
    {
        std::uint32_t timeout;
        std::uint64_t sent;
    };
    for (const Case& c : {Case{10, 30}, Case{60, 60}, Case{900, 600}}) {
        SCOPED_TRACE(c.timeout);
        unsigned char data[1024] = {0};
        BMICRequest request = Bmic(0x11, data, sizeof data, c.timeout);
        ASSERT_TRUE(SendBMICCommand(Controller(kSg), request));
        EXPECT_EQ(request.osError, 0u);
        EXPECT_EQ(request.scsiStatus, 0);
        EXPECT_EQ(data[5], 5);
        const Sim::CommandRecord& sent = controller->Log().back();
        EXPECT_EQ(sent.route, "CCISS_PASSTHRU");
        EXPECT_EQ(sent.cdb, (std::vector<std::uint8_t>{0x26, 0, 0, 0, 0, 0, 0x11, 0x04, 0x00, 0}));
        EXPECT_EQ(sent.Value("type"), 0xA0u);
        EXPECT_EQ(sent.Value("timeout"), c.sent);
        EXPECT_EQ(sent.Value("buf_size"), 1024u);
        EXPECT_EQ(sent.address, Sim::LunAddress{});
    }
}

TEST_F(CissTest, ControllerWriteCarriesSizeOverrideIndexAndParameter)
{
    unsigned char data[0x1000] = {0};
    BMICRequest request = Bmic(0x27, data, sizeof data, 30);
    request.transferType = TRANSFER_TO_DEVICE;
    request.sizeOverride = 0x200;
    request.index = 0x0102;
    request.parameter = 0xA1B2C3D4;
    ASSERT_TRUE(SendBMICCommand(Controller(kSg), request));
    const Sim::CommandRecord& sent = controller->Log().back();
    EXPECT_EQ(sent.cdb, (std::vector<std::uint8_t>{0x27, 0x02, 0xA1, 0xB2, 0xC3, 0xD4, 0x27, 0x02, 0x00, 0x01}));
    EXPECT_EQ(sent.Value("type"), 0x60u);
    EXPECT_EQ(sent.dataOutLength, 0x1000u);

}

// The CDB's size field holds 16 bits: a transfer size it cannot hold, or an
// override claiming more than the buffer, is refused before anything is
// sent, never sent with its length cut to 16 bits.
TEST_F(CissTest, ControllerCommandWhoseSizeDoesNotFitTheCdbIsRefusedUnsent)
{
    struct Case
    {
        const char* what;
        std::uint32_t length;
        std::uint32_t sizeOverride;
        EnTransferType direction;
    };
    const Case cases[] = {
        {"65536 bytes in", 65536, 0, TRANSFER_FROM_DEVICE},
        {"65540 bytes out", 65540, 0, TRANSFER_TO_DEVICE},
        {"70000 bytes in", 70000, 0, TRANSFER_FROM_DEVICE},
        {"override above 16 bits", 70000, 70000, TRANSFER_TO_DEVICE},
        {"override beyond the buffer", 512, 1024, TRANSFER_FROM_DEVICE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<unsigned char> data(c.length);
        BMICRequest request = Bmic(0x16, data.data(), c.length, 30);
        request.transferType = c.direction;
        request.sizeOverride = c.sizeOverride;
        const std::size_t logged = controller->Log().size();
        EXPECT_FALSE(SendBMICCommand(Controller(kSg), request));
        EXPECT_EQ(request.osError, static_cast<unsigned int>(EINVAL));
        EXPECT_EQ(controller->Log().size(), logged);
    }
    // The largest size that fits still goes.
    std::vector<unsigned char> data(65535);
    BMICRequest request = Bmic(0x11, data.data(), 65535, 30);
    ASSERT_TRUE(SendBMICCommand(Controller(kSg), request));
    EXPECT_EQ(controller->Log().back().cdb[7], 0xFF);
    EXPECT_EQ(controller->Log().back().cdb[8], 0xFF);
}

TEST_F(CissTest, ControllerCommandOnBsgNodeGoesAsSgIoVersion4)
{
    for (std::uint32_t timeout : {10u, 60u}) {
        unsigned char data[1024] = {0};
        BMICRequest request = Bmic(0x11, data, sizeof data, timeout);
        ASSERT_TRUE(SendBMICCommand(Controller(kBsg), request));
        EXPECT_EQ(data[7], 7);
        const Sim::CommandRecord& sent = controller->Log().back();
        EXPECT_EQ(sent.route, "SG_IO v4");
        EXPECT_EQ(sent.cdb, (std::vector<std::uint8_t>{0x26, 0, 0, 0, 0, 0, 0x11, 0x04, 0x00, 0}));
        EXPECT_EQ(sent.Value("timeout"), timeout == 10 ? 30000u : 60001u);
        EXPECT_EQ(sent.Value("din_xfer_len"), 1024u);
        EXPECT_EQ(sent.Value("dout_xfer_len"), 0u);
    }
}

// A controller command on the bsg node goes as SG_IO version 4: the
// kernel's answer is judged as on every SG_IO route (SysModTest::
// SgAnswerCases), the device's refusal coming back with its status and
// sense, a transport fault as EIO.
TEST_F(CissTest, ControllerCommandOnBsgNodeReadsHostStatusBesideSenseAsEverySgIoRouteDoes)
{
    for (const SysModTest::SgAnswerCase& c : SysModTest::SgAnswerCases()) {
        SCOPED_TRACE(c.name);
        controller->Faults().Push(c.Fault());
        unsigned char data[64] = {0};
        unsigned char sense[32] = {0};
        BMICRequest request = Bmic(0x11, data, sizeof data, 60);
        request.sense = sense;
        request.senseLength = sizeof sense;
        SendBMICCommand(Controller(kBsg), request);
        if (c.answered) {
            EXPECT_EQ(request.osError, 0u);
            EXPECT_EQ(request.scsiStatus, 0x02);
            EXPECT_EQ(request.commandStatus, 0u);
            EXPECT_EQ(std::vector<std::uint8_t>(sense, sense + c.sense.size()), c.sense);
        } else {
            EXPECT_EQ(request.osError, static_cast<unsigned int>(EIO));
        }
    }
}

TEST_F(CissTest, DriveCommandOnGenericNodeGoesDirectlyWithItsLun)
{
    unsigned char cdb[6];
    unsigned char data[36] = {0};
    unsigned char sense[32];
    SCSIRequest request = Inquiry(cdb, data, sense, sizeof sense);
    ASSERT_TRUE(SendSCSICommand(Drive(kSg), request));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 8), 7), "SIMVEND");
    ASSERT_EQ(drive->Log().size(), 1u);
    EXPECT_EQ(drive->Log()[0].route, "CCISS_PASSTHRU");
    EXPECT_EQ(drive->Log()[0].address, Sim::ParseAddress("0000004000000000"));
    EXPECT_EQ(request.commandStatus, 0);
    EXPECT_EQ(request.senseLength, 0u);
}

TEST_F(CissTest, DevicesBehindABsgControllerAreRefusedUnsent)
{
    // A drive needs the two-way carrier, a logical drive by number a LUN
    // that SG_IO on the controller's node cannot carry: neither is sent, and
    // nothing reaches the controller in their place.
    struct Case
    {
        std::string handle;
        unsigned int error;
        const char* line;
    };
    const Case cases[] = {
        {Drive(kBsg), EOPNOTSUPP,
         "Device CISS:0000004000000000 behind a bsg controller not reachable: its BMIC 0x68 carrier moves data both "
         "ways, which the kernel's bsg driver does not carry"},
        {Drive(kBsg, "1"), EOPNOTSUPP, nullptr},
        {Handle({{SPID_DEVICE_NODE, kBsg}, {SPID_PROTOCOL, "0"}, {SPID_PROTOCOL_ADDRESS, "BMIC:5"},
                 {SPID_DEVICE_TYPE, "LOCAL_LOGICAL_DRIVE"}}),
         ENXIO, "Logical drive BMIC:5 cannot be addressed through the controller's bsg node"},
    };
    for (const Case& c : cases) {
        SysModTest::LogCapture log(0x20);
        unsigned char cdb[6];
        unsigned char data[36] = {0};
        SCSIRequest request = Inquiry(cdb, data, nullptr, 0);
        EXPECT_FALSE(SendSCSICommand(c.handle, request));
        EXPECT_EQ(request.osError, c.error);
        if (c.line) {
            EXPECT_TRUE(log.Contains(c.line)) << log.Text();
        }
    }
    EXPECT_TRUE(bsgNode->Log().empty());
    EXPECT_TRUE(controller->Log().empty());
    EXPECT_TRUE(drive->Log().empty());
}

TEST_F(CissTest, BsgNodeRefusesDataInBothDirectionsAsTheKernelDoes)
{
    // The simulated node, asked directly: EOPNOTSUPP, nothing submitted.
    OpenDeviceNode node(std::string(kBsg), false);
    ASSERT_TRUE(node.isOpen());
    unsigned char cdb[16] = {0x27, 0, 0, 0, 0, 24, 0x68};
    unsigned char buffer[512] = {0};
    struct sg_io_v4 header;
    std::memset(&header, 0, sizeof header);
    header.guard = 'Q';
    header.request_len = sizeof cdb;
    header.request = reinterpret_cast<std::uintptr_t>(cdb);
    header.dout_xfer_len = sizeof buffer;
    header.dout_xferp = reinterpret_cast<std::uintptr_t>(buffer);
    header.din_xfer_len = sizeof buffer;
    header.din_xferp = reinterpret_cast<std::uintptr_t>(buffer);
    errno = 0;
    EXPECT_EQ(Core::SysMod::GetPlatform().Ioctl(node.m_fd, SG_IO_REQUEST, &header), -1);
    EXPECT_EQ(errno, EOPNOTSUPP);
    EXPECT_TRUE(controller->Log().empty());
    bsgNode->Log().clear();

    // A controller command in both directions through the transport is
    // refused before the ioctl, with the reason in the log.
    SysModTest::LogCapture log(0x20);
    BMICRequest request = Bmic(0x11, buffer, sizeof buffer, 60);
    request.transferType = TRANSFER_BIDIRECTIONAL;
    EXPECT_FALSE(SendBMICCommand(Controller(kBsg), request));
    EXPECT_EQ(request.osError, static_cast<unsigned int>(EOPNOTSUPP));
    EXPECT_TRUE(log.Contains("SG_IO v4 with data in both directions refused: the kernel's bsg driver has no "
                             "bidirectional commands"));
    EXPECT_TRUE(bsgNode->Log().empty());
    EXPECT_TRUE(controller->Log().empty());
}

TEST_F(CissTest, WrappedCommandHandsBackTheInnerStatusAndSense)
{
    drive->Faults().Push(Sim::Fault::CheckCondition(0x03, 0x11, 0x00));
    unsigned char cdb[6];
    unsigned char data[36] = {0};
    unsigned char sense[8] = {0};
    SCSIRequest request = Inquiry(cdb, data, sense, sizeof sense);
    ASSERT_TRUE(SendSCSICommand(Hidden(), request));
    EXPECT_EQ(request.scsiStatus, 2);
    EXPECT_EQ(request.senseLength, 8u);
    EXPECT_EQ(sense[0], 0x70);
    EXPECT_EQ(sense[2], 0x03);
}

TEST_F(CissTest, WrappedCommandWithPayloadReturnCodeFails)
{
    drive->Faults().Push(Sim::Fault::ReturnCode(1));
    unsigned char cdb[6];
    unsigned char data[36] = {0};
    SCSIRequest request = Inquiry(cdb, data, nullptr, 0);
    EXPECT_FALSE(SendSCSICommand(Hidden(), request));
    EXPECT_EQ(request.osError, static_cast<unsigned int>(EIO));
}

TEST_F(CissTest, WrappedCommandRefusesDataBeyondTheCarrierSize)
{
    std::vector<unsigned char> data(65535 - 372 + 1);
    unsigned char cdb[6];
    SCSIRequest request = Inquiry(cdb, data.data(), nullptr, 0);
    request.dataLength = static_cast<std::uint32_t>(data.size());
    EXPECT_FALSE(SendSCSICommand(Hidden(), request));
    EXPECT_EQ(request.osError, static_cast<unsigned int>(EINVAL));
    EXPECT_TRUE(controller->Log().empty());
    EXPECT_TRUE(drive->Log().empty());
}

TEST_F(CissTest, LargeTransfersUseTheBigPassThroughWithoutCuttingTheLength)
{
    struct Case
    {
        std::uint32_t length;
        const char* route;
        std::uint64_t mallocSize;
    };
    const Case cases[] = {
        {65535, "CCISS_PASSTHRU", ~0ULL}, {65536, "CCISS_BIG_PASSTHRU", 3072}, {128000, "CCISS_BIG_PASSTHRU", 5120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<unsigned char> data(c.length);
        BMICRequest request = Bmic(0x11, data.data(), c.length, 60);
        // The CDB's own size field is 16 bits; the buffer handed to the
        // driver is what picks the route.
        request.sizeOverride = BMIC_MAX_TRANSFER;
        ASSERT_TRUE(SendBMICCommand(Controller(kSg), request));
        const Sim::CommandRecord& sent = controller->Log().back();
        EXPECT_EQ(sent.route, c.route);
        EXPECT_EQ(sent.Value("buf_size"), c.length);
        EXPECT_EQ(sent.Value("malloc_size"), c.mallocSize);
    }

    // The driver takes chunks of at most 128000 bytes: a length whose chunk
    // would be larger is refused unsent (the driver would refuse it too).
    const std::size_t logged = controller->Log().size();
    std::vector<unsigned char> huge(31u * 128001u);
    BMICRequest request = Bmic(0x11, huge.data(), static_cast<std::uint32_t>(huge.size()), 60);
    request.sizeOverride = BMIC_MAX_TRANSFER;
    EXPECT_FALSE(SendBMICCommand(Controller(kSg), request));
    EXPECT_EQ(request.osError, static_cast<unsigned int>(EINVAL));
    EXPECT_EQ(controller->Log().size(), logged);
    request = Bmic(0x11, huge.data(), 31u * 128000u, 60);
    request.sizeOverride = BMIC_MAX_TRANSFER;
    EXPECT_TRUE(SendBMICCommand(Controller(kSg), request));
    EXPECT_EQ(controller->Log().back().Value("malloc_size"), 128000u);
}

TEST_F(CissTest, SmartPqiGetsNoBigPassThroughOnAnyRoute)
{
    // The smartpqi driver (protocol 1) has no CCISS_BIG_PASSTHRU: a longer
    // transfer is refused before the ioctl, a 65535-byte one still goes.
    sgNode->driver = "smartpqi";
    for (std::uint32_t length : {65535u, 65536u, 70000u}) {
        SCOPED_TRACE(length);
        const bool fits = length <= 65535;
        const std::size_t ioctls = sgNode->Log().size();
        std::vector<unsigned char> data(length);
        BMICRequest bmic = Bmic(0x11, data.data(), length, 60);
        EXPECT_EQ(SendBMICCommand(Controller(kSg, "1"), bmic), fits);
        unsigned char cdb[10] = {0x3C, 0x02, 0, 0, 0, 0, static_cast<unsigned char>(length >> 16),
                                 static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length), 0};
        SCSIRequest scsi = SysModTest::ScsiRequest(cdb, 10, TRANSFER_FROM_DEVICE, data.data(), length, nullptr, 0);
        EXPECT_EQ(SendSCSICommand(Drive(kSg, "1"), scsi), fits);
        if (!fits) {
            EXPECT_EQ(bmic.osError, static_cast<unsigned int>(EINVAL));
            EXPECT_EQ(scsi.osError, static_cast<unsigned int>(EINVAL));
        }
        for (std::size_t i = ioctls; i < sgNode->Log().size(); ++i)
            EXPECT_NE(sgNode->Log()[i].request, static_cast<unsigned long>(CCISS_BIG_PASSTHRU));
        EXPECT_EQ(MaxTransferLength(Drive(kSg, "1")), 65535u);
    }
    // The hpsa driver (protocol 0) keeps it, for 31 chunks of 128000 bytes.
    EXPECT_EQ(MaxTransferLength(Drive(kSg, "0")), 3968000u);
}

TEST_F(CissTest, SmartPqiRescanUnderWayIsNoFailure)
{
    // pqi_scan_scsi_devices: EINPROGRESS when a scan runs (it schedules
    // another); an offline controller or blocked scans fail.
    sgNode->driver = "smartpqi";
    const struct
    {
        int answer;
        bool done;
    } cases[] = {{0, true}, {EINPROGRESS, true}, {ENXIO, false}, {EBUSY, false}};
    for (const auto& c : cases) {
        sgNode->rescanError = c.answer;
        EXPECT_EQ(SendRegNewDiskMessage(Controller(kSg, "1")), c.done) << c.answer;
    }
}

TEST_F(CissTest, SenseCopyIsCappedAtTheCissAreaAndItsLengthReported)
{
    unsigned char sense[96];
    SCSIRequest request = LongSenseInquiry(40, 0x70, 0x5A, sense, sizeof sense);
    ASSERT_TRUE(SendSCSICommand(Drive(kSg), request));
    EXPECT_EQ(request.scsiStatus, 2);
    EXPECT_EQ(request.senseLength, 32u);
    EXPECT_EQ(sense[31], 0x5A);
    EXPECT_EQ(sense[32], 0xEE);
}

TEST_F(CissTest, CommandStatusOfACommandThatDidNotCompleteFailsIt)
{
    // WRITE BUFFER (download microcode) answered with invalid command (4),
    // hardware error (6), time-out (11) or a vendor status (00FFh), an
    // overrun (3) and an underrun of a write (2): the drive did not take the
    // data. The controller's own statuses come back as its answer, the
    // transfer statuses as a transport failure.
    for (std::uint16_t status : {4, 6, 11, 0xFF, 3, 2}) {
        SCOPED_TRACE(status);
        drive->Faults().Push(Sim::Fault::ControllerStatus(status));
        unsigned char writeBuffer[10] = {0x3B, 0x05, 0, 0, 0, 0, 0, 0x02, 0x00, 0};
        unsigned char image[512] = {0};
        SCSIRequest request = SysModTest::ScsiRequest(writeBuffer, 10, TRANSFER_TO_DEVICE, image, sizeof image,
                                                      nullptr, 0);
        EXPECT_FALSE(SendSCSICommand(Drive(kSg), request));
        EXPECT_EQ(request.osError, status <= 3 ? static_cast<unsigned int>(EIO) : 0u);
        EXPECT_EQ(request.commandStatus, status);
    }

    // An INQUIRY to a logical unit the controller does not have.
    unsigned char cdb[6];
    unsigned char data[36] = {0};
    SCSIRequest request = Inquiry(cdb, data, nullptr, 0);
    EXPECT_FALSE(SendSCSICommand(Handle({{SPID_DEVICE_NODE, kSg}, {SPID_PROTOCOL, "0"},
                                         {SPID_PROTOCOL_ADDRESS, "CISS:0000004700000000"}}),
                                 request));
    EXPECT_EQ(request.osError, 0u);
    EXPECT_EQ(request.commandStatus, 4);

    // An ATA command to the drive through the controller: the ATA request
    // has no field for the controller's status, so it stays an I/O error.
    drive->Faults().Push(Sim::Fault::ControllerStatus(4));
    unsigned char identify[512];
    ATARequest ata;
    std::memset(&ata, 0, sizeof ata);
    ata.transferType = TRANSFER_FROM_DEVICE;
    ata.timeout = 30;
    ata.currentRegisters[6] = 0xEC;
    ata.data = identify;
    ata.dataLength = sizeof identify;
    EXPECT_FALSE(SendATACommand(Drive(kSg), ata));
    EXPECT_EQ(ata.osError, static_cast<unsigned int>(EIO));

    // A controller command, on both CISS protocols: the status comes back.
    for (const char* protocol : {"0", "1"}) {
        SCOPED_TRACE(protocol);
        controller->Faults().Push(Sim::Fault::ControllerStatus(4));
        unsigned char buffer[16];
        BMICRequest bmic = Bmic(0x11, buffer, sizeof buffer, 60);
        EXPECT_FALSE(SendBMICCommand(Controller(kSg, protocol), bmic));
        EXPECT_EQ(bmic.osError, 0u);
        EXPECT_EQ(bmic.commandStatus, 4);
    }
}

TEST_F(CissTest, CommandStatusesThatLeaveTheCommandComplete)
{
    // A read shorter than the buffer (underrun) is complete.
    unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
    unsigned char data[64] = {0};
    SCSIRequest request = SysModTest::ScsiRequest(cdb, 6, TRANSFER_FROM_DEVICE, data, sizeof data, nullptr, 0);
    EXPECT_TRUE(SendSCSICommand(Drive(kSg), request));
    EXPECT_EQ(request.osError, 0u);
    EXPECT_EQ(request.commandStatus, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 8), 7), "SIMVEND");

    // A status of the device itself (target status, 1) is its answer.
    unsigned char sense[32] = {0};
    drive->Faults().Push(Sim::Fault::CheckCondition(0x05, 0x24, 0x00));
    request = Inquiry(inquiryCdb, inquiryData, sense, sizeof sense);
    EXPECT_TRUE(SendSCSICommand(Drive(kSg), request));
    EXPECT_EQ(request.commandStatus, 1);
    EXPECT_EQ(request.scsiStatus, 2);
    EXPECT_EQ(sense[12], 0x24);

    // Other protocols write no command status.
    request = Inquiry(inquiryCdb, inquiryData, nullptr, 0);
    request.commandStatus = 0x5555;
    EXPECT_TRUE(SendSCSICommand(Hidden(), request));
    EXPECT_EQ(request.commandStatus, 0);
}

TEST_F(CissTest, CdbThatDoesNotFitIsRefusedBeforeAnythingIsSent)
{
    for (std::uint8_t length : {0, 17}) {
        SCOPED_TRACE(static_cast<int>(length));
        unsigned char cdb[32] = {0x12};
        SCSIRequest request = SysModTest::ScsiRequest(cdb, length, TRANSFER_NONE, nullptr, 0, nullptr, 0, 0);
        EXPECT_FALSE(SendSCSICommand(Drive(kSg), request));
        EXPECT_EQ(request.osError, static_cast<unsigned int>(EINVAL));
    }
    // The handler refuses it too, whoever calls it.
    OpenDeviceNode node(std::string(kSg), false);
    CSMICommandHandler handler(true);
    unsigned char lun[8] = {0};
    unsigned char cdb[17] = {0};
    unsigned int length = 17;
    unsigned int senseLength = 0;
    unsigned char status = 0;
    unsigned short commandStatus = 0;
    EXPECT_FALSE(handler.SendCISSPassthruCommand(node, &lun, TRANSFER_NONE, cdb, length, 30, nullptr, 0, nullptr,
                                                 senseLength, status, commandStatus));
    EXPECT_TRUE(sgNode->Log().empty());
}

TEST_F(CissTest, BsgTransportFailureIsNotGood)
{
    controller->Faults().Push(Sim::Fault::Transport(0x0001, 0));
    unsigned char data[16];
    BMICRequest request = Bmic(0x11, data, sizeof data, 60);
    EXPECT_FALSE(SendBMICCommand(Controller(kBsg), request));
    EXPECT_EQ(request.osError, static_cast<unsigned int>(EIO));
    EXPECT_EQ(request.commandStatus, 1);
}

TEST_F(CissTest, RegisterNewDiskOnlyOnCissGenericNodes)
{
    EXPECT_TRUE(SendRegNewDiskMessage(Controller(kSg)));
    EXPECT_EQ(sgNode->registrations, 1u);
    EXPECT_FALSE(SendRegNewDiskMessage(Controller(kBsg)));
    EXPECT_FALSE(SendRegNewDiskMessage(Controller(kSg, "2")));
    EXPECT_TRUE(bsgNode->Log().empty());
    EXPECT_EQ(sgNode->registrations, 1u);
}

TEST_F(CissTest, WrappedSenseCopyStaysInsideItsArea)
{
    unsigned char sense[512];
    SCSIRequest request = LongSenseInquiry(300, 0x72, 0x6B, sense, sizeof sense);
    ASSERT_TRUE(SendSCSICommand(Hidden(), request));
    EXPECT_EQ(request.scsiStatus, 2);
    EXPECT_EQ(request.senseLength, 256u);
    EXPECT_EQ(sense[255], 0x6B);
    EXPECT_EQ(sense[256], 0xEE);
}

TEST_F(CissTest, WrappedPayloadHeaderAndFlagsFollowTheTransferType)
{
    struct Case
    {
        EnTransferType transfer;
        unsigned char opcode;
        std::uint32_t length;
        std::uint32_t flags;
    };
    const Case cases[] = {
        {TRANSFER_FROM_DEVICE, 0x12, 36, 1},
        {TRANSFER_TO_DEVICE, 0x8A, 512, 2},
        {TRANSFER_BIDIRECTIONAL, 0x8A, 512, 3},
        {TRANSFER_NONE, 0x00, 0, 4},
        {static_cast<EnTransferType>(1), 0x00, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        unsigned char cdb[16] = {c.opcode};
        if (c.opcode == 0x12)
            cdb[4] = 36;
        if (c.opcode == 0x8A)
            cdb[13] = 1;
        std::vector<unsigned char> data(c.length ? c.length : 1);
        SCSIRequest request = SysModTest::ScsiRequest(cdb, c.opcode == 0x8A ? 16 : 6, c.transfer,
                                                      c.length ? data.data() : nullptr, c.length, nullptr, 0);
        SendSCSICommand(Hidden(), request);
        ASSERT_FALSE(drive->Log().empty());
        const Sim::CommandRecord& inner = drive->Log().back();
        ASSERT_EQ(inner.route, "WRAPPED SSP");
        ASSERT_EQ(inner.raw.size(), 368u);
        std::uint32_t word[7];
        std::memcpy(word, inner.raw.data(), sizeof word);
        EXPECT_EQ(word[0], 28u);                 // header length
        EXPECT_EQ(word[3], 60u);                 // time-out
        EXPECT_EQ(word[4], 24u);                 // control code: SSP
        EXPECT_EQ(word[6], c.length + 344);      // everything after the header
        EXPECT_EQ(inner.Value("flags"), c.flags);
        EXPECT_EQ(inner.Value("payload"), c.length + 372);
        drive->Log().clear();
    }
}

TEST_F(CissTest, LogicalDriveByNumberAndExpanderAreNeverWrapped)
{
    auto logical = std::make_shared<Sim::ScsiDisk>();
    controller->AddTarget(Sim::ParseAddress("0500004000000000"), logical);
    std::string byNumber = Handle({{SPID_DEVICE_NODE, kSg}, {SPID_PROTOCOL, "0"}, {SPID_PROTOCOL_ADDRESS, "BMIC:5"},
                                   {SPID_DEVICE_TYPE, "LOCAL_LOGICAL_DRIVE"}});
    unsigned char cdb[6];
    unsigned char data[36] = {0};
    SCSIRequest request = Inquiry(cdb, data, nullptr, 0);
    ASSERT_TRUE(SendSCSICommand(byNumber, request));
    ASSERT_EQ(logical->Log().size(), 1u);
    EXPECT_EQ(logical->Log()[0].route, "CCISS_PASSTHRU");
    EXPECT_EQ(logical->Log()[0].address, Sim::ParseAddress("0500004000000000"));


    // An expander is reached through its parent's (the controller's) LUN.
    std::string expander = Handle({{SPID_DEVICE_NODE, kSg}, {SPID_PROTOCOL, "0"},
                                   {SPID_PROTOCOL_ADDRESS, "CISS:0000004000000000"},
                                   {SPID_PARENT_PROTOCOL_ADDRESS, "CISS:0000000000000000"},
                                   {SPID_DEVICE_TYPE, "EXPANDER"}});
    request = Inquiry(cdb, data, nullptr, 0);
    SendSCSICommand(expander, request);
    EXPECT_EQ(controller->Log().back().route, "CCISS_PASSTHRU");
    EXPECT_EQ(controller->Log().back().address, Sim::LunAddress{});
    EXPECT_TRUE(drive->Log().empty());
}

TEST_F(CissTest, CissProtocolWithoutLunAddressSendsNothing)
{
    for (const char* address : {"CISS", "SCSI:0:0:0", "CSMI:1:5000C50012345678", ""}) {
        SCOPED_TRACE(address);
        unsigned char cdb[6];
        unsigned char data[36];
        SCSIRequest request = Inquiry(cdb, data, nullptr, 0);
        EXPECT_FALSE(SendSCSICommand(Handle({{SPID_DEVICE_NODE, kSg}, {SPID_PROTOCOL, "0"},
                                             {SPID_PROTOCOL_ADDRESS, address}}),
                                     request));
    }
    EXPECT_TRUE(sgNode->Log().empty());
}

TEST_F(CissTest, NoDataMeansNoDirectionWhateverTheTransferType)
{
    unsigned char cdb[6] = {0};
    SCSIRequest request = SysModTest::ScsiRequest(cdb, 6, TRANSFER_FROM_DEVICE, nullptr, 0, nullptr, 0);
    ASSERT_TRUE(SendSCSICommand(Drive(kSg), request));
    EXPECT_EQ(drive->Log().back().Value("type"), 0x20u);
    EXPECT_EQ(drive->Log().back().Value("buf_size"), 0u);
}

TEST_F(CissTest, MessageTypeFollowsItsTransferType)
{
    struct Case
    {
        EnTransferType transfer;
        std::uint64_t type;
    };
    const Case cases[] = {{static_cast<EnTransferType>(1), 0xA1}, {static_cast<EnTransferType>(3), 0x61},
                          {TRANSFER_FROM_DEVICE, 0x21}};
    OpenDeviceNode node(std::string(kSg), false);
    unsigned char lun[8] = {0xAA, 0, 0, 0, 0, 0, 0, 0};
    unsigned char message[4] = {1, 2, 3, 4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CSMICommandHandler handler(true);
        unsigned short commandStatus = 0xFFFF;
        // Nothing answers at that LUN: invalid command (4), a failed message.
        EXPECT_FALSE(handler.SendCISSPassthruMessage(node, &lun, c.transfer, message, 0x104, 900, commandStatus));
        EXPECT_EQ(commandStatus, 4);
        EXPECT_EQ(handler.m_lastError, static_cast<unsigned int>(EIO));
        ASSERT_FALSE(controller->Log().empty());
        const Sim::CommandRecord& sent = controller->Log().back();
        EXPECT_EQ(sent.Value("type"), c.type);
        EXPECT_EQ(sent.Value("cdb_len"), 4u);   // the low 8 bits of the length
        EXPECT_EQ(sent.Value("buf_size"), 1u);
        EXPECT_EQ(sent.Value("timeout"), 600u);
    }
}

// The CISS routes count what did not move (ResidualCnt, or bsg's
// din_resid): the record's data length comes back as the bytes received,
// for a SCSI command and a controller command's read alike.
TEST_F(CissTest, ShortReplyWritesBackTheBytesReceived)
{
    for (const char* node : {kSg, kBsg}) {
        SCOPED_TRACE(node);
        // The drive on the generic node; the controller itself on bsg,
        // which carries no LUN.
        const bool bsg = std::string(node) == kBsg;
        if (bsg)
            controller->Faults().Push(Sim::Fault::ShortReply(20));
        else
            drive->Faults().Push(Sim::Fault::ShortReply(20));
        unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
        unsigned char data[36];
        std::memset(data, 0xEE, sizeof data);
        SCSIRequest request = SysModTest::ScsiRequest(cdb, 6, TRANSFER_FROM_DEVICE, data, sizeof data, nullptr, 0);
        ASSERT_TRUE(SendSCSICommand(bsg ? Controller(kBsg) : Drive(kSg), request));
        EXPECT_EQ(request.dataLength, 20u);

        // A controller command's read on either node: the same count.
        controller->Faults().Push(Sim::Fault::ShortReply(300));
        unsigned char identify[1024];
        BMICRequest bmic = Bmic(0x11, identify, sizeof identify, 60);
        ASSERT_TRUE(SendBMICCommand(Controller(node), bmic));
        EXPECT_EQ(bmic.dataLength, 300u);
        EXPECT_FALSE(bmic.receivedUncounted);
        // Read whole, it says so.
        bmic = Bmic(0x11, identify, sizeof identify, 60);
        ASSERT_TRUE(SendBMICCommand(Controller(node), bmic));
        EXPECT_EQ(bmic.dataLength, 1024u);
    }
    // smartpqi's pass-through clears the error information but for the
    // statuses and the sense: it reports the underrun without a residual,
    // the rest of the buffer zeros. The count comes back as the most it can
    // be, one byte short, and says it was not counted; a whole reply (no
    // underrun) is whole.
    sgNode->driver = "smartpqi";
    controller->Faults().Push(Sim::Fault::ShortReply(300));
    unsigned char identify[1024];
    std::memset(identify, 0xEE, sizeof identify);
    BMICRequest bmic = Bmic(0x11, identify, sizeof identify, 60);
    ASSERT_TRUE(SendBMICCommand(Controller(kSg), bmic));
    EXPECT_EQ(bmic.dataLength, 1023u);
    EXPECT_TRUE(bmic.receivedUncounted);
    EXPECT_EQ(identify[300], 0);
    EXPECT_EQ(identify[1023], 0);
    bmic = Bmic(0x11, identify, sizeof identify, 60);
    ASSERT_TRUE(SendBMICCommand(Controller(kSg), bmic));
    EXPECT_EQ(bmic.dataLength, 1024u);
    EXPECT_FALSE(bmic.receivedUncounted);
}
