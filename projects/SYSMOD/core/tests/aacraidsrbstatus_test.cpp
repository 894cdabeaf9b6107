// The SRB status of the aacraid route: a request the adapter could not carry
// out reaches callers as a failure even when the SCSI status is 0.
#include "aacraidtransport.h"
#include "simaacraidnode.h"
#include "simscsidisk.h"
#include "sysmodcommand.h"
#include "sysmodtestsupport.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

using namespace Core::SysMod;
using namespace Interface::SysMod::Command;
using SysModTest::Handle;

namespace {

class AacraidSrbStatusTest : public SysModTest::SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        adapter = std::make_shared<Sim::AacraidAdapter>();
        controller = std::make_shared<Sim::ArrayController>();
        disk = std::make_shared<Sim::ScsiDisk>();
        adapter->AddTarget(0, 0, 0, controller);
        adapter->AddTarget(0, 1, 0, disk);
        platform.AddNode("/dev/aac0", std::make_shared<Sim::AacraidNode>(adapter));
    }

    static std::string Drive(const char* address)
    {
        return Handle({{SPID_DEVICE_NODE, "/dev/aac0"}, {SPID_PROTOCOL, "2"}, {SPID_PROTOCOL_ADDRESS, address}});
    }

    static SCSIRequest Inquiry(unsigned char* cdb, unsigned char* data, unsigned char* sense)
    {
        return SysModTest::ScsiRequest(cdb, 6, TRANSFER_FROM_DEVICE, data, 36, sense, 32);
    }

    // An INQUIRY to the disk answered with the controller status `status`:
    // whether it succeeded, with its SCSI status and OS error.
    bool InquiryWithStatus(std::uint16_t status, SCSIRequest& request)
    {
        disk->Faults().Push(Sim::Fault::ControllerStatus(status));
        unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
        unsigned char data[36] = {0};
        unsigned char sense[32] = {0};
        request = Inquiry(cdb, data, sense);
        const bool sent = SendSCSICommand(Drive("SCSI:0:1:0"), request);
        request.cdb = nullptr;
        request.data = nullptr;
        request.sense = nullptr;
        return sent;
    }

    std::shared_ptr<Sim::AacraidAdapter> adapter;
    std::shared_ptr<Sim::ArrayController> controller;
    std::shared_ptr<Sim::ScsiDisk> disk;
};

} // namespace

TEST_F(AacraidSrbStatusTest, SrbStatusDecidesAScsiCommandWithGoodScsiStatus)
{
    struct Case
    {
        std::uint16_t srb;
        bool succeeds;
    };
    // Error, command time-out, selection time-out, bus reset, aborted,
    // still pending, with and without the autosense/queue-frozen flags;
    // success and a short (underrun) transfer pass. So does 00h: the
    // firmware's "pending", which aac_srb_callback takes as done, is the
    // same field a native device's TASK COMPLETE lands in (it once failed
    // with EIO, and every command to an HBA-mode device with it).
    const Case cases[] = {{0x04, false}, {0x0B, false}, {0x0A, false}, {0x0E, false}, {0x02, false},
                          {0x44, false}, {0x00, true},  {0x80, true},  {0x81, true},  {0x12, true},
                          {0x92, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.srb);
        SCSIRequest request;
        EXPECT_EQ(InquiryWithStatus(c.srb, request), c.succeeds);
        EXPECT_EQ(request.scsiStatus, 0);
        EXPECT_EQ(request.osError, c.succeeds ? 0u : static_cast<unsigned int>(EIO));
    }

    // A target the adapter does not have: selection time-out, nothing read.
    unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
    unsigned char data[36] = {0};
    unsigned char sense[32] = {0};
    SCSIRequest request = Inquiry(cdb, data, sense);
    EXPECT_FALSE(SendSCSICommand(Drive("SCSI:0:5:0"), request));

    // A device status stays the caller's to judge: sent, with the sense.
    disk->Faults().Push(Sim::Fault::CheckCondition(0x05, 0x24, 0x00));
    request = Inquiry(cdb, data, sense);
    EXPECT_TRUE(SendSCSICommand(Drive("SCSI:0:1:0"), request));
    EXPECT_EQ(request.scsiStatus, 2);
    EXPECT_EQ(sense[12], 0x24);
}

TEST_F(AacraidSrbStatusTest, TransportHandsBackTheStatusesOfAFailedSrb)
{
    OpenDeviceNode node(std::string("/dev/aac0"), false);
    disk->Faults().Push(Sim::Fault::ControllerStatus(0x04));
    unsigned char tur[6] = {0};
    unsigned int transferred = 0, senseOut = 0, error = 0;
    unsigned char status = 0xFF, srb = 0;
    unsigned char sense[32];
    EXPECT_FALSE(SendARCSCSIPassthrough(node, 0, 1, 0, 6, tur, transferred, nullptr, 0, TRANSFER_NONE, senseOut, sense,
                                        sizeof sense, status, srb, error));
    EXPECT_EQ(error, static_cast<unsigned int>(EIO));
    EXPECT_EQ(srb, 0x04);
    EXPECT_EQ(status, 0);
}

TEST_F(AacraidSrbStatusTest, FailedSrbFailsTheLogicalDriveBlockCommand)
{
    std::string drive = Handle({{SPID_DEVICE_NODE, "/dev/aac0"}, {SPID_PROTOCOL, "2"},
                                {SPID_PROTOCOL_ADDRESS, "CISS:0201000000000000"},
                                {SPID_PARENT_PROTOCOL_ADDRESS, "SCSI:0:0:0"}});
    std::vector<unsigned char> data(4096, 0x55);
    for (EnTransferType transfer : {TRANSFER_FROM_DEVICE, TRANSFER_TO_DEVICE}) {
        SCOPED_TRACE(static_cast<int>(transfer));
        LogicalIORequest request = SysModTest::LogicalIoRequest(transfer, data.data(), 4096);
        ASSERT_TRUE(SendLogicalIOCommand(drive, request));

        controller->Faults().Push(Sim::Fault::ControllerStatus(0x0B));
        EXPECT_FALSE(SendLogicalIOCommand(drive, request));
        EXPECT_EQ(request.osError, static_cast<unsigned int>(EIO));
        EXPECT_EQ(controller->Log().back().cdb[0], transfer == TRANSFER_FROM_DEVICE ? 0x26 : 0x27);
    }
}

// An adapter in HBA mode answers for its native devices in the form of the
// HBA response (aac_send_raw_srb): service response 00h, task complete,
// with the SCSI status; or 01h, failure, with the response status, of which
// underrun (51h) is a complete transfer.
TEST_F(AacraidSrbStatusTest, NativeDevicesOfAnAdapterInHbaModeAnswerInTheHbaForm)
{
    adapter->hbaMode = true;
    unsigned char cdb[6] = {0x12, 0, 0, 0, 36, 0};
    unsigned char data[36] = {0};
    unsigned char sense[32] = {0};
    SCSIRequest request = Inquiry(cdb, data, sense);
    ASSERT_TRUE(SendSCSICommand(Drive("SCSI:0:1:0"), request));
    EXPECT_EQ(request.osError, 0u);
    EXPECT_EQ(request.dataLength, 36u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data + 16), 7), "SIMDISK");

    disk->Faults().Push(Sim::Fault::ShortReply(20));
    request = Inquiry(cdb, data, sense);
    ASSERT_TRUE(SendSCSICommand(Drive("SCSI:0:1:0"), request));
    EXPECT_EQ(request.scsiStatus, 0);
    EXPECT_EQ(request.dataLength, 20u);

    disk->Faults().Push(Sim::Fault::CheckCondition(0x05, 0x24, 0x00));
    request = Inquiry(cdb, data, sense);
    EXPECT_TRUE(SendSCSICommand(Drive("SCSI:0:1:0"), request));
    EXPECT_EQ(request.scsiStatus, 2);
    EXPECT_EQ(sense[12], 0x24);

}

// Every failure response (01h) of a native device is a failure, whatever
// its response status: the ones a SCSI device never returns and the ones
// that look like a SCSI status (aborted 02h as "check condition", invalid
// device 04h as "condition met") alike; only underrun is a transfer done.
TEST_F(AacraidSrbStatusTest, EveryHbaFailureResponseStatusIsAFailure)
{
    adapter->hbaMode = true;
    const struct
    {
        unsigned char status;
        const char* what;
    } failures[] = {{0x01, "I/O error"},   {0x02, "aborted"},           {0x03, "no path to device"},
                    {0x04, "invalid device"}, {0x0E, "HBA mode disabled"}, {0x75, "overrun"},
                    {0x08, "a status of no name"}};
    for (const auto& f : failures) {
        SCOPED_TRACE(f.what);
        SCSIRequest request;
        EXPECT_FALSE(InquiryWithStatus(f.status, request));
        EXPECT_EQ(request.osError, static_cast<unsigned int>(EIO));
        EXPECT_EQ(request.scsiStatus, 0) << "no SCSI status of the device was returned";
    }
}
