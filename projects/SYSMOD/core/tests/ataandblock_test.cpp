// ATA commands as ATA PASS-THROUGH(16), NVMe admin commands and logical-drive
// block I/O.
#include "atacommandhandler.h"
#include "simcissnode.h"
#include "simaacraidnode.h"
#include "simcsminode.h"
#include "simnvmenode.h"
#include "simscsidisk.h"
#include "simscsigenericnode.h"
#include "sysmodcommand.h"
#include "sysmodtestsupport.h"

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

using namespace Core::SysMod;
using namespace Interface::SysMod::Command;
using SysModTest::Handle;
using SysModTest::LogCapture;

namespace {

const char kSataSas[] = "5000C500AAAAAAAA";

class AtaTest : public SysModTest::SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        Sim::ScsiDisk::Identity identity;
        identity.sata = true;
        identity.serial = "ATA123";
        sata = std::make_shared<Sim::ScsiDisk>(identity);
        sata->libata = true;   // its SCSI generic node is an AHCI port's
        auto adapter = std::make_shared<Sim::CsmiAdapter>();
        adapter->AddTarget(Sim::ParseAddress(kSataSas), sata);
        AttachPhy(*adapter, kSataSas, 0x10, 0x01);
        AddCsmiNode(0, adapter);
        platform.AddNode("/dev/sg5", std::make_shared<Sim::ScsiGenericNode>(sata, false));
    }

    static std::string CsmiDrive()
    {
        return Handle({{SPID_DEVICE_NODE, "/dev/mpt2ctl:CSMIDEVID:0"}, {SPID_PROTOCOL, "3"},
                       {SPID_PROTOCOL_ADDRESS, std::string("CSMI:0:") + kSataSas}});
    }

    static ATARequest Identify(unsigned char* data, unsigned char* sense, std::uint32_t senseLength)
    {
        ATARequest request;
        std::memset(&request, 0, sizeof request);
        request.transferType = TRANSFER_FROM_DEVICE;
        request.timeout = 30;
        request.currentRegisters[6] = 0xEC;
        request.data = data;
        request.dataLength = 512;
        request.sense = sense;
        request.senseLength = senseLength;
        return request;
    }

    std::shared_ptr<Sim::ScsiDisk> sata;
};

} // namespace

TEST_F(AtaTest, IdentifyBuildsThePassThroughCdbAndCompletesWithGoodStatus)
{
    // A data transfer does not ask for its registers (CK_COND clear): the
    // 6.1 kernel's AHCI translation would turn it into ABORTED COMMAND.
    unsigned char data[512] = {0};
    unsigned char sense[64];
    ATARequest request = Identify(data, sense, sizeof sense);
    ASSERT_TRUE(SendATACommand(CsmiDrive(), request));
    EXPECT_EQ(sata->Log().back().cdb,
              (std::vector<std::uint8_t>{0x85, 0x09, 0x0E, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0xEC, 0}));
    EXPECT_EQ(request.scsiStatus, 0);
    EXPECT_EQ(request.senseResponseCode, 0);
    EXPECT_EQ(request.resultRegisters[10], 0); // none came back
    EXPECT_EQ(request.osError, 0u);
    EXPECT_EQ(data[20], 'T'); // serial, byte-swapped words
    EXPECT_EQ(data[21], 'A');
}

TEST_F(AtaTest, OnlyNonDataCommandsAskForTheirRegisters)
{
    struct Case
    {
        EnTransferType transfer;
        unsigned char protocol;
        unsigned char flags;
    };
    const Case cases[] = {{TRANSFER_FROM_DEVICE, 0x09, 0x0E},
                          {TRANSFER_TO_DEVICE, 0x0B, 0x06},
                          {TRANSFER_BIDIRECTIONAL, 0x0B, 0x06},
                          {TRANSFER_NONE, 0x07, 0x26}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.transfer));
        ATARequest request;
        std::memset(&request, 0, sizeof request);
        request.transferType = c.transfer;
        request.dataLength = c.transfer == TRANSFER_NONE ? 0 : 1024;
        request.currentRegisters[6] = 0x2F;
        unsigned char cdb[16];
        ATACommandHandler handler;
        ASSERT_TRUE(handler.ConvertToSCSIRequest(request, cdb, sizeof cdb));
        EXPECT_EQ(cdb[1], c.protocol);
        EXPECT_EQ(cdb[2], c.flags);
        EXPECT_EQ(ATACommandHandler::AsksForRegisters(cdb), c.transfer == TRANSFER_NONE);
        EXPECT_EQ(cdb[6], c.transfer == TRANSFER_NONE ? 0 : 2); // sectors from the length
    }
}

TEST_F(AtaTest, DataInAskingForRegistersIsAbortedAsTheKernelDoes)
{
    // The simulated SATA disk answers as the 6.1 kernel does on AHCI: the
    // CDB an earlier release sent (CK_COND set on a PIO data-in command)
    // ends in ABORTED COMMAND with status 58h and no data; without CK_COND
    // the same command returns its 512 bytes with GOOD status.
    const std::string sg = Handle({{SPID_DEVICE_NODE, "/dev/sg5"}, {SPID_PROTOCOL, "5"}});
    for (unsigned char flags : {0x2E, 0x0E}) {
        SCOPED_TRACE(static_cast<int>(flags));
        unsigned char cdb[16] = {0x85, 0x09, flags, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0x40, 0xEC, 0};
        unsigned char data[512] = {0};
        unsigned char sense[32] = {0};
        SCSIRequest request;
        std::memset(&request, 0, sizeof request);
        request.transferType = TRANSFER_FROM_DEVICE;
        request.timeout = 30;
        request.cdb = cdb;
        request.cdbLength = 16;
        request.data = data;
        request.dataLength = sizeof data;
        request.sense = sense;
        request.senseLength = sizeof sense;
        ASSERT_TRUE(SendSCSICommand(sg, request));
        if (flags == 0x2E) {
            EXPECT_EQ(request.scsiStatus, 2);
            const std::vector<std::uint8_t> expected = {0x70, 0, 0x0B, 0, 0, 0, 0, 0x0A, 0x00, 0x58, 0x40, 0x01,
                                                        0,    0, 0,    0, 0x80, 0};
            EXPECT_EQ(std::vector<std::uint8_t>(sense, sense + 18), expected);
            EXPECT_EQ(data[20], 0); // no data
        } else {
            EXPECT_EQ(request.scsiStatus, 0);
            EXPECT_EQ(data[20], 'T');
        }
    }
}

TEST_F(AtaTest, ErrorStatusFailsButRegistersArrive)
{
    unsigned char data[512];
    ATARequest request = Identify(data, nullptr, 0);
    request.currentRegisters[6] = 0x99; // a command the drive aborts
    request.transferType = TRANSFER_NONE;
    request.dataLength = 0;
    EXPECT_FALSE(SendATACommand(CsmiDrive(), request));
    EXPECT_EQ(sata->Log().back().cdb[1], 0x07);
    EXPECT_EQ(sata->Log().back().cdb[2], 0x26);
    EXPECT_EQ(request.resultRegisters[0], 0x04);
    EXPECT_EQ(request.resultRegisters[10], 0x51);

    // A non-data command answered with GOOD status: the check condition
    // carrying the registers it asked for is missing.
    sata->Faults().Push(Sim::Fault::Status(0));
    request = Identify(data, nullptr, 0);
    request.currentRegisters[6] = 0xE5;
    request.transferType = TRANSFER_NONE;
    request.dataLength = 0;
    EXPECT_FALSE(SendATACommand(CsmiDrive(), request));

    // BUSY carries no outcome, on either kind of command.
    for (EnTransferType transfer : {TRANSFER_FROM_DEVICE, TRANSFER_NONE}) {
        sata->Faults().Push(Sim::Fault::Status(0x08));
        request = Identify(data, nullptr, 0);
        request.transferType = transfer;
        EXPECT_FALSE(SendATACommand(Handle({{SPID_DEVICE_NODE, "/dev/sg5"}, {SPID_BUS_TYPE, "SCSIPT"}}), request));
    }
}

TEST_F(AtaTest, AbortedCommandFailsWithItsRegistersOnEveryRoute)
{
    // A translator that aborts the command with fixed-format sense 0Bh/00h/00h
    // and its registers outside the information field (the 6.1 kernel's
    // libata for an IDE disk that does not know READ LOG EXT), and one that
    // reports ABORTED COMMAND in descriptor sense with ERR clear: both are
    // failures of a data transfer on the CISS/CSMI route and on the plain
    // SCSI route alike, the sense and the registers handed back.
    // The bytes are the 6.1 kernel's answer, registers at bytes 8 to 11.
    std::vector<std::uint8_t> fixedAbort = {0x70, 0, 0x0B, 0, 0, 0, 0, 0x0A, 0x04, 0x41, 0xE0, 0x01,
                                            0,    0, 0,    0, 0x80, 0, 0, 0};
    std::vector<std::uint8_t> descriptorAbort(22, 0);
    descriptorAbort[0] = 0x72;
    descriptorAbort[1] = 0x0B;
    descriptorAbort[7] = 14;
    descriptorAbort[8] = 0x09;
    descriptorAbort[9] = 0x0C;
    descriptorAbort[11] = 0x04;
    descriptorAbort[21] = 0x50; // ERR clear, yet aborted
    const std::string routes[] = {CsmiDrive(), Handle({{SPID_DEVICE_NODE, "/dev/sg5"}, {SPID_BUS_TYPE, "SCSIPT"}})};
    for (const std::string& route : routes) {
        for (const std::vector<std::uint8_t>& answer : {fixedAbort, descriptorAbort}) {
            SCOPED_TRACE(static_cast<int>(answer[0]));
            sata->Faults().Push(Sim::Fault::CheckCondition(answer));
            unsigned char data[512];
            unsigned char sense[32] = {0};
            ATARequest request = Identify(data, sense, sizeof sense);
            request.currentRegisters[6] = 0x2F; // READ LOG EXT
            EXPECT_FALSE(SendATACommand(route, request));
            EXPECT_EQ(request.scsiStatus, 2);
            EXPECT_EQ(request.osError, 0u);    // it reached the drive
            EXPECT_EQ(request.senseResponseCode, answer[0]);
            EXPECT_EQ(sense[0], answer[0]);
            EXPECT_EQ(request.resultRegisters[0], 0x04);                              // error: ABRT
            EXPECT_EQ(request.resultRegisters[10], answer[0] == 0x72 ? 0x50 : 0x41);  // status
            if (answer[0] == 0x70) {
                EXPECT_EQ(request.resultRegisters[9], 0xE0);  // device
                EXPECT_EQ(request.resultRegisters[2], 0x01);  // count (7:0)
                EXPECT_EQ(request.resultRegisters[7], 0x80);  // flags byte: EXTEND
            }
        }
    }
}

TEST_F(AtaTest, AbortedCommandIsAFailureWhateverTheStatusShows)
{
    // ABORTED COMMAND fails a non-data command on every route. Statuses 58h
    // and 50h (no ERR) were once read as a translation's misreading of a
    // completed command, and passed; but libata builds ABORTED COMMAND for a
    // completed pass-through only when it did not complete (qc->err_mask: a
    // time-out, a host or bus error) or the status shows BSY, DF, ERR or
    // DRQ; a completed one is RECOVERED ERROR, 00h/1Dh. So 58h and 50h are
    // real failures too: a sanitize that timed out must not read as done.
    // Fixed sense in the 6.1 layout (registers at 8).
    struct Case
    {
        unsigned char error;
        unsigned char status;
        bool succeeds;
    };
    const Case cases[] = {{0x00, 0x58, false}, {0x00, 0x50, false}, {0x04, 0x51, false}, {0x00, 0x00, false},
                          {0x00, 0x70, false}};
    const std::string routes[] = {CsmiDrive(), Handle({{SPID_DEVICE_NODE, "/dev/sg5"}, {SPID_BUS_TYPE, "SCSIPT"}})};
    for (const std::string& route : routes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(static_cast<int>(c.status));
            sata->Faults().Push(Sim::Fault::CheckCondition(
                {0x70, 0, 0x0B, 0, 0, 0, 0, 0x0A, c.error, c.status, 0x40, 0x00, 0, 0, 0, 0, 0x80, 0, 0, 0}));
            ATARequest request = Identify(nullptr, nullptr, 0);
            request.currentRegisters[6] = 0xB4; // SANITIZE STATUS EXT
            request.transferType = TRANSFER_NONE;
            request.dataLength = 0;
            EXPECT_EQ(SendATACommand(route, request), c.succeeds);
            EXPECT_EQ(request.resultRegisters[10], c.status);
            EXPECT_EQ(request.resultRegisters[0], c.error);
        }
    }
}

TEST_F(AtaTest, FixedFormatSenseGivesTheLowRegisters)
{
    sata->GetIdentity().fixedAtaSense = true;
    ATARequest request = Identify(nullptr, nullptr, 0);
    request.transferType = TRANSFER_NONE;
    request.dataLength = 0;
    request.currentRegisters[6] = 0xE5; // CHECK POWER MODE: registers back as they went
    request.currentRegisters[1] = 0x01; // count (7:0)
    request.currentRegisters[2] = 0x34; // LBA (7:0)
    request.currentRegisters[3] = 0x12; // LBA (15:8)
    request.currentRegisters[4] = 0x56; // LBA (23:16)
    ASSERT_TRUE(SendATACommand(CsmiDrive(), request));
    EXPECT_EQ(request.senseResponseCode, 0x70);
    EXPECT_EQ(request.resultRegisters[10], 0x50);
    EXPECT_EQ(request.resultRegisters[2], 0x01);
    EXPECT_EQ(request.resultRegisters[4], 0x34);
    EXPECT_EQ(request.resultRegisters[6], 0x12);
    EXPECT_EQ(request.resultRegisters[8], 0x56);

    // With an additional length of 3 the bytes from 11 on did not come
    // back: LBA (23:16) is not read.
    unsigned char sense[18] = {0x70, 0, 0x01, 0x04, 0x51, 0xE0, 0x07, 3, 0xFF, 0xFF, 0xFF, 0xFF};
    unsigned char registers[11];
    ATACommandHandler::DecodeResultRegisters(sense, sizeof sense, registers);
    const unsigned char expected[11] = {0x04, 0, 0x07, 0, 0xFF, 0, 0xFF, 0xFF, 0, 0xE0, 0x51};
    EXPECT_EQ(0, std::memcmp(registers, expected, 11));
    ATACommandHandler handler;
    EXPECT_FALSE(handler.CheckSenseData(sense, sizeof sense));
    EXPECT_FALSE(handler.CheckSenseData(sense, 0));
}

TEST_F(AtaTest, RouteDependsOnAddressAndBusType)
{
    unsigned char data[512];
    ATARequest request = Identify(data, nullptr, 0);
    EXPECT_TRUE(SendATACommand(Handle({{SPID_DEVICE_NODE, "/dev/sg5"}, {SPID_BUS_TYPE, "SCSIPT"}}), request));
    EXPECT_EQ(sata->Log().back().route, "SG_IO v3");
    EXPECT_EQ(request.scsiStatus, 0); // a data transfer: GOOD, as on every route
    request = Identify(nullptr, nullptr, 0);
    request.transferType = TRANSFER_NONE;
    request.dataLength = 0;
    request.currentRegisters[6] = 0xE5;
    EXPECT_TRUE(SendATACommand(Handle({{SPID_DEVICE_NODE, "/dev/sg5"}, {SPID_BUS_TYPE, "SCSIPT"}}), request));
    EXPECT_EQ(request.senseResponseCode, 0x72); // decoded as on every route

    // A disk with the ATA mark only (it gave no vital product data) is
    // reached over SG_IO on its own node as well.
    request = Identify(data, nullptr, 0);
    EXPECT_TRUE(SendATACommand(Handle({{SPID_DEVICE_NODE, "/dev/sg5"}, {SPID_BUS_TYPE, "ATA"}}), request));
    EXPECT_EQ(sata->Log().back().route, "SG_IO v3");

    const std::size_t sent = sata->Log().size();
    request = Identify(data, nullptr, 0);
    EXPECT_FALSE(SendATACommand(Handle({{SPID_DEVICE_NODE, "/dev/sg5"}, {SPID_BUS_TYPE, "OTHER"}}), request));
    request = Identify(data, nullptr, 0);
    EXPECT_FALSE(SendATACommand(Handle({{SPID_DEVICE_NODE, "/dev/sg5"}, {SPID_PROTOCOL_ADDRESS, "SCSI:0:1:0"}}),
                                request));
    EXPECT_EQ(sata->Log().size(), sent);

    request = Identify(data, nullptr, 0);
    EXPECT_FALSE(SendATACommand(Handle({{SPID_DEVICE_NODE, "/dev/sg9"}, {SPID_BUS_TYPE, "OTHER"}}), request));
    EXPECT_EQ(request.osError, 2u);
}

// NVMe admin commands.

TEST_F(AtaTest, NvmeStatusOfAnyTypeIsTheDevicesAnswerAndOnlyAFailedIoctlAnOsError)
{
    auto controller = std::make_shared<Sim::NvmeController>();
    platform.AddNode("/dev/nvme0", std::make_shared<Sim::NvmeNode>(controller));
    std::string handle = Handle({{SPID_DEVICE_NODE, "/dev/nvme0"}, {SPID_DRIVER_ID, "nvme"},
                                 {SPID_DRIVER_VERSION, "1.0"}, {SPID_SLOT, "S:3"}});
    unsigned char identify[4096] = {0};
    NVMERequest request;
    std::memset(&request, 0, sizeof request);
    request.commandWords[0] = 0x06;
    std::uint64_t address = reinterpret_cast<std::uintptr_t>(identify);
    std::memcpy(&request.commandWords[6], &address, 8);
    request.commandWords[9] = sizeof identify;
    request.commandWords[10] = 1;
    ASSERT_TRUE(SendNVMECommand(handle, request));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(identify + 4), 11), "SIMNVME0001");
    EXPECT_EQ(controller->Log().back().Value("opcode"), 0x06u);

    LogCapture log(256);
    struct Case
    {
        std::uint16_t status;
        unsigned int osError;
        std::uint16_t nvmeStatus;
    };
    // nvme_user_cmd returns a completion status (>= 0) or -errno. Every
    // status is the device's, whatever its type: a generic one (4002h,
    // INVALID FIELD with DNR) or a path one (0302h) once read as errno 2 and
    // errno 770; only a failed ioctl is an operating-system error.
    for (const Case& c : {Case{0x4002, 0, 0x002}, Case{0x0106, 0, 0x0106}, Case{0x0281, 0, 0x0281},
                          Case{0x0702, 0, 0x0702}, Case{0x0302, 0, 0x302}}) {
        SCOPED_TRACE(c.status);
        controller->Faults().Push(Sim::Fault::Nvme(c.status));
        request.nvmeStatus = 0xBEEF;
        EXPECT_FALSE(SendNVMECommand(handle, request));
        EXPECT_EQ(request.osError, c.osError);
        EXPECT_EQ(request.nvmeStatus, c.nvmeStatus);
    }
    platform.Node("/dev/nvme0")->Faults().Push(Sim::Fault::Errno(EIO));
    request.nvmeStatus = 0xBEEF;
    EXPECT_FALSE(SendNVMECommand(handle, request));
    EXPECT_EQ(request.osError, static_cast<unsigned int>(EIO));
    EXPECT_EQ(request.nvmeStatus, 0xBEEF);
    EXPECT_TRUE(log.Contains("SendNVMECommandEx failed for SPID_Driver_ID \"nvme\" version \"1.0\", device file "
                             "\"/dev/nvme0\", slot \"S:3\""));
}

// Logical-drive block I/O.

namespace {

class LogicalIOTest : public SysModTest::SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        controller = std::make_shared<Sim::ArrayController>();
        Sim::ScsiDisk::Identity identity;
        identity.blocks = 0x200000000ULL;
        volume = std::make_shared<Sim::ScsiDisk>(identity);
        controller->AddTarget(Sim::ParseAddress("0500004000000000"), volume);
        platform.AddNode("/dev/sg1", std::make_shared<Sim::CissNode>(controller, false));
    }

    static LogicalIORequest Read(unsigned char* data, std::uint32_t length, std::uint64_t lba)
    {
        return SysModTest::LogicalIoRequest(TRANSFER_FROM_DEVICE, data, length, lba);
    }

    static std::string Drive(const char* protocol, const char* address)
    {
        return Handle({{SPID_DEVICE_NODE, "/dev/sg1"}, {SPID_PROTOCOL, protocol}, {SPID_PROTOCOL_ADDRESS, address},
                       {SPID_PARENT_PROTOCOL_ADDRESS, "CISS:0000000000000000"}});
    }

    std::shared_ptr<Sim::ArrayController> controller;
    std::shared_ptr<Sim::ScsiDisk> volume;
};

} // namespace

TEST_F(LogicalIOTest, ReadSixteenOnTheCissRoute)
{
    std::vector<unsigned char> data(4096);
    LogicalIORequest request = Read(data.data(), 4096, 0x100000000ULL);
    ASSERT_TRUE(SendLogicalIOCommand(Drive("0", "BMIC:5"), request));
    EXPECT_EQ(volume->Log().back().cdb,
              (std::vector<std::uint8_t>{0x88, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0}));
    EXPECT_EQ(volume->Log().back().address, Sim::ParseAddress("0500004000000000"));

    request = Read(data.data(), 4096, 0);
    request.transferType = TRANSFER_TO_DEVICE;
    request.blockSize = 4096;
    data[0] = 0x42;
    ASSERT_TRUE(SendLogicalIOCommand(Drive("0", "BMIC:5"), request));
    EXPECT_EQ(volume->Log().back().cdb[0], 0x8A);
    EXPECT_EQ(volume->Log().back().cdb[13], 1);

    // A device that refuses the command makes the request fail; the record
    // has no status of its own, so the failure is an I/O error.
    volume->Faults().Push(Sim::Fault::CheckCondition(0x03, 0x11, 0x00));
    request = Read(data.data(), 4096, 0);
    EXPECT_FALSE(SendLogicalIOCommand(Drive("0", "BMIC:5"), request));
    EXPECT_EQ(request.osError, static_cast<unsigned int>(EIO));
}

TEST_F(LogicalIOTest, CissCommandStatusOfAnIncompleteTransferFailsTheBlockCommand)
{
    std::vector<unsigned char> data(4096);
    // Hardware error, time-out and abort come back with SCSI status 0.
    for (std::uint16_t status : {6, 11, 8}) {
        SCOPED_TRACE(status);
        volume->Faults().Push(Sim::Fault::ControllerStatus(status));
        LogicalIORequest request = Read(data.data(), 4096, 0);
        request.transferType = TRANSFER_TO_DEVICE;
        EXPECT_FALSE(SendLogicalIOCommand(Drive("0", "BMIC:5"), request));
    }
    // A logical drive the controller no longer has.
    LogicalIORequest request = Read(data.data(), 4096, 0);
    EXPECT_FALSE(SendLogicalIOCommand(Drive("0", "BMIC:9"), request));
    // A buffer larger than the blocks it holds is an underrun, not a failure.
    request = Read(data.data(), 4000, 0);
    request.blockSize = 512;
    EXPECT_TRUE(SendLogicalIOCommand(Drive("0", "BMIC:5"), request));
}

TEST_F(LogicalIOTest, ControllerBlockCommandOnTheBmicRoute)
{
    auto adapter = std::make_shared<Sim::AacraidAdapter>();
    auto aacController = std::make_shared<Sim::ArrayController>();
    adapter->AddTarget(0, 0, 0, aacController);
    platform.AddNode("/dev/aac0", std::make_shared<Sim::AacraidNode>(adapter));
    std::string drive = Handle({{SPID_DEVICE_NODE, "/dev/aac0"}, {SPID_PROTOCOL, "2"},
                                {SPID_PROTOCOL_ADDRESS, "CISS:0201000000000000"},
                                {SPID_PARENT_PROTOCOL_ADDRESS, "SCSI:0:0:0"}});
    std::vector<unsigned char> data(4096, 0x77);
    LogicalIORequest request = Read(data.data(), 4096, 0x100000000ULL);
    request.transferType = TRANSFER_TO_DEVICE;
    ASSERT_TRUE(SendLogicalIOCommand(drive, request));
    EXPECT_EQ(aacController->Log().back().cdb,
              (std::vector<std::uint8_t>{0x27, 0x02, 0, 0, 0, 0, 0x30, 0, 8, 0x01, 0, 0, 0, 1, 0, 0}));
    request = Read(data.data(), 512, 0x100000000ULL);
    std::fill(data.begin(), data.end(), 0);
    ASSERT_TRUE(SendLogicalIOCommand(drive, request));
    EXPECT_EQ(aacController->Log().back().cdb[6], 0x20);
    EXPECT_EQ(data[0], 0x77);

    aacController->Faults().Push(Sim::Fault::Status(0x08));
    EXPECT_FALSE(SendLogicalIOCommand(drive, request));
}

TEST_F(LogicalIOTest, ProtocolsWithoutBlockRouteSendNothing)
{
    std::vector<unsigned char> data(512);
    for (const char* protocol : {"1", "3", "5", "9"}) {
        SCOPED_TRACE(protocol);
        LogicalIORequest request = Read(data.data(), 512, 0);
        EXPECT_FALSE(SendLogicalIOCommand(Drive(protocol, "BMIC:5"), request));
    }
    EXPECT_TRUE(platform.Node("/dev/sg1")->Log().empty());
}
