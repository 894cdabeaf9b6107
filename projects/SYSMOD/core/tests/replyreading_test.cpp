// The one reading of a reply: every sense key, SCSI status, controller
// command status, NVMe status type and host status, each row written out so
// a change of any one of them fails here.
#include "replyreading.h"

#include "sgiorequest.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

using Core::SysMod::ReadNvmeReply;
using Core::SysMod::ReadReply;
using Core::SysMod::ReadScsiReply;
using Core::SysMod::Reply;
using Core::SysMod::ReplyReading;
using namespace Interface::SysMod::Command;
using Core::SysMod::JudgeSgAnswer;
using Core::SysMod::SgIoOutcome;

namespace {

const Reply D = Reply::DATA;
const Reply R = Reply::REFUSED;
const Reply N = Reply::NOT_ANSWERED;

std::vector<unsigned char> Fixed(unsigned char key, unsigned char asc, unsigned char ascq)
{
    std::vector<unsigned char> sense(18, 0);
    sense[0] = 0x70;
    sense[2] = key;
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
    return sense;
}

// Descriptor-format sense with the ATA Status Return descriptor (09h).
std::vector<unsigned char> AtaReturn(unsigned char key, unsigned char status, unsigned char error)
{
    std::vector<unsigned char> sense(8 + 14, 0);
    sense[0] = 0x72;
    sense[1] = key;
    sense[3] = 0x1D;
    sense[7] = 14;
    sense[8] = 0x09;
    sense[9] = 0x0C;
    sense[11] = error;
    sense[21] = status;
    return sense;
}

struct Expect
{
    Reply reply;
    bool unitAttention;
    bool failure;
};

void Check(const ReplyReading& got, const Expect& want, const std::string& what)
{
    EXPECT_EQ(got.reply, want.reply) << what;
    EXPECT_EQ(got.unitAttention, want.unitAttention) << what;
    EXPECT_EQ(got.failure, want.failure) << what;
    EXPECT_EQ(got.Answered(), want.reply != Reply::NOT_ANSWERED) << what;
}

ReplyReading Scsi(std::uint16_t commandStatus, std::uint8_t scsiStatus, const std::vector<unsigned char>& sense,
                  std::uint32_t osError = 0, EnTransferType transfer = TRANSFER_FROM_DEVICE)
{
    SCSIRequest request{};
    std::vector<unsigned char> area = sense;
    request.transferType = transfer;
    request.osError = osError;
    request.commandStatus = commandStatus;
    request.scsiStatus = scsiStatus;
    request.sense = area.empty() ? nullptr : area.data();
    request.senseLength = static_cast<std::uint32_t>(area.size());
    return ReadReply(request);
}

} // namespace

TEST(ReplyReading, EverySenseKeyOfACheckCondition)
{
    const Expect rows[16] = {
        {D, false, false}, // 0 NO SENSE
        {D, false, false}, // 1 RECOVERED ERROR
        {N, false, false}, // 2 NOT READY
        {N, false, true},  // 3 MEDIUM ERROR
        {N, false, true},  // 4 HARDWARE ERROR
        {R, false, false}, // 5 ILLEGAL REQUEST
        {N, true, false},  // 6 UNIT ATTENTION
        {N, false, true},  // 7 DATA PROTECT
        {N, false, true},  // 8 BLANK CHECK
        {N, false, true},  // 9 VENDOR SPECIFIC
        {N, false, false}, // A COPY ABORTED
        {N, false, false}, // B ABORTED COMMAND
        {N, false, true},  // C
        {N, false, true},  // D VOLUME OVERFLOW
        {N, false, true},  // E MISCOMPARE
        {D, false, false}, // F COMPLETED
    };
    for (unsigned char key = 0; key < 16; ++key) {
        Check(Scsi(0, 0x02, Fixed(key, 0x29, 0)), rows[key], "fixed sense key " + std::to_string(key));
        // The same key in descriptor format, and behind a controller's
        // target status.
        std::vector<unsigned char> descriptor(8, 0);
        descriptor[0] = 0x72;
        descriptor[1] = key;
        Check(Scsi(1, 0x02, descriptor), rows[key], "descriptor sense key " + std::to_string(key));
    }
    // A CHECK CONDITION whose sense cannot be read.
    Check(Scsi(0, 0x02, {}), {N, false, false}, "no sense");
    Check(Scsi(0, 0x02, std::vector<unsigned char>(18, 0)), {N, false, false}, "undecodable sense");
}

TEST(ReplyReading, EveryScsiStatus)
{
    struct Row
    {
        std::uint8_t status;
        Expect want;
    } const rows[] = {
        {0x00, {D, false, false}}, // GOOD
        {0x04, {D, false, false}}, // CONDITION MET
        {0x08, {N, false, false}}, // BUSY
        {0x10, {N, false, false}}, // INTERMEDIATE
        {0x14, {N, false, false}}, // INTERMEDIATE-CONDITION MET
        {0x18, {N, false, false}}, // RESERVATION CONFLICT
        {0x22, {N, false, false}}, // COMMAND TERMINATED
        {0x28, {N, false, false}}, // TASK SET FULL
        {0x30, {N, false, false}}, // ACA ACTIVE
        {0x40, {N, false, false}}, // TASK ABORTED
    };
    for (const Row& row : rows)
        Check(Scsi(0, row.status, {}), row.want, "SCSI status " + std::to_string(row.status));
}

TEST(ReplyReading, EveryControllerCommandStatus)
{
    // With GOOD status and without sense, a read.
    const Expect rows[] = {
        {D, false, false}, // 0 success
        {D, false, false}, // 1 target status (GOOD beside it)
        {D, false, false}, // 2 underrun of a read
        {N, false, false}, // 3 overrun
        {R, false, false}, // 4 invalid command: the controller's refusal
        {N, false, false}, // 5 protocol error
        {N, false, true},  // 6 hardware error
        {N, false, false}, // 7 connection lost
        {N, false, false}, // 8 aborted
        {N, false, false}, // 9 abort failed
        {N, false, false}, // A unsolicited abort
        {N, false, false}, // B time-out
        {N, false, false}, // C unabortable
        {N, false, false}, // D
        {N, false, false}, // E
        {N, false, false}, // F
    };
    for (std::uint16_t status = 0; status < 16; ++status)
        Check(Scsi(status, 0x00, {}), rows[status], "command status " + std::to_string(status));
    // Invalid command is the controller's answer with the device's sense or
    // without; an underrun of a write did not complete.
    Check(Scsi(4, 0x02, Fixed(0x0B, 0x47, 0x03)), {R, false, false}, "invalid command with sense");
    Check(Scsi(2, 0x00, {}, 0, TRANSFER_TO_DEVICE), {N, false, false}, "underrun of a write");
    Check(Scsi(2, 0x02, Fixed(0x06, 0x29, 0)), {N, true, false}, "underrun beside a unit attention");
    // A controller's statuses beside an error of the node: the node's word.
    Check(Scsi(4, 0x00, {}, EIO), {N, false, false}, "invalid command beside EIO");
}

TEST(ReplyReading, AnAtaCommandsOwnOutcome)
{
    struct Row
    {
        unsigned char key;
        unsigned char status;
        unsigned char error;
        Expect want;
        const char* what;
    } const rows[] = {
        {0x0B, 0x51, 0x04, {R, false, false}, "ERR with ABRT under ABORTED COMMAND: the drive's refusal"},
        {0x01, 0x51, 0x04, {R, false, false}, "ERR with ABRT under RECOVERED ERROR"},
        {0x0B, 0x51, 0x40, {N, false, true}, "ERR with UNC: the drive's failure"},
        {0x0B, 0x50, 0x00, {N, false, false}, "ABORTED COMMAND without ERR: built by the translator"},
        {0x0B, 0xD1, 0x04, {N, false, false}, "BSY: the registers say nothing"},
        {0x0B, 0x71, 0x04, {N, false, false}, "DF: the registers say nothing"},
        {0x01, 0x50, 0x00, {D, false, false}, "registers returned, no error"},
        {0x06, 0x50, 0x00, {N, true, false}, "UNIT ATTENTION beside registers"},
        {0x05, 0x50, 0x00, {R, false, false}, "ILLEGAL REQUEST beside registers"},
    };
    for (const Row& row : rows) {
        Check(Scsi(0, 0x02, AtaReturn(row.key, row.status, row.error)), row.want, row.what);
        ATARequest ata{};
        std::vector<unsigned char> area = AtaReturn(row.key, row.status, row.error);
        ata.scsiStatus = 0x02;
        ata.sense = area.data();
        ata.senseLength = static_cast<std::uint32_t>(area.size());
        Check(ReadReply(ata), row.want, std::string("ATA request: ") + row.what);
    }
}

TEST(ReplyReading, EveryNvmeStatusType)
{
    struct Row
    {
        std::uint16_t status;
        std::uint8_t opcode;
        Expect want;
    } const rows[] = {
        {0x0000, 0x06, {D, false, false}},
        {0x4001, 0x02, {R, false, false}}, // invalid opcode (DNR set)
        {0x0001, 0x06, {R, false, false}},
        {0x4002, 0x06, {R, false, false}}, // invalid field
        {0x400B, 0x06, {R, false, false}}, // invalid namespace or format
        {0x0004, 0x02, {N, false, false}}, // data transfer error
        {0x0006, 0x02, {N, false, true}},  // internal error
        {0x0007, 0x02, {N, false, false}}, // abort requested
        {0x0008, 0x02, {N, false, false}}, // aborted: queue deleted
        {0x0082, 0x06, {N, false, false}}, // namespace not ready
        {0x4109, 0x02, {R, false, false}}, // invalid log page, of a Get Log Page
        {0x4109, 0x06, {N, false, true}},  // the same code of another command
        {0x4106, 0x10, {N, false, true}},  // command specific
        {0x4281, 0x02, {N, false, true}},  // media: unrecovered read error
        {0x0300, 0x02, {N, false, false}}, // path: internal path error
        {0x0371, 0x06, {N, false, false}}, // path: controller pathing error
        {0x0460, 0x06, {N, false, false}}, // reserved type
        {0x0701, 0x06, {N, false, false}}, // vendor specific
    };
    for (const Row& row : rows) {
        Check(ReadNvmeReply(0, row.status, row.opcode), row.want, "NVMe status " + std::to_string(row.status));
        NVMERequest request{};
        request.commandWords[0] = row.opcode;
        request.nvmeStatus = row.status;
        Check(ReadReply(request), row.want, "NVMe request " + std::to_string(row.status));
    }
    Check(ReadNvmeReply(EIO, 0x0000, 0x06), {N, false, false}, "NVMe ioctl error");
    Check(ReadNvmeReply(ENODEV, 0x4002, 0x06), {N, false, false}, "NVMe node gone");
    Check(ReadNvmeReply(ENOTTY, 0x0000, 0x06), {R, false, false}, "NVMe ioctl the node does not take");
}

TEST(ReplyReading, EveryErrorOfTheNode)
{
    struct Row
    {
        std::uint32_t error;
        Expect want;
    } const rows[] = {
        {EIO, {N, false, false}},        {ENODEV, {N, false, false}},     {ENXIO, {N, false, false}},
        {EBUSY, {N, false, false}},      {EAGAIN, {N, false, false}},     {ETIMEDOUT, {N, false, false}},
        {ESTALE, {N, false, false}},     {EINVAL, {N, false, false}},     {EPERM, {N, false, false}},
        {EACCES, {N, false, false}},     {ENOMEM, {N, false, false}},     {ENOENT, {N, false, false}},
        {ENOTTY, {R, false, false}},     {EOPNOTSUPP, {R, false, false}}, {ENOSYS, {R, false, false}},
    };
    for (const Row& row : rows) {
        // Whatever status and sense stand beside it: the node's word.
        Check(Scsi(0, 0x00, {}, row.error), row.want, "errno " + std::to_string(row.error));
        Check(Scsi(1, 0x02, Fixed(0x05, 0x24, 0), row.error), row.want, "errno beside sense " + std::to_string(row.error));
    }
}

TEST(ReplyReading, EveryHostStatusAsTheTransportHandsItOver)
{
    // A host status is read by the transport (JudgeSgAnswer) before the
    // request holds it: only a driver that hands back the device's sense
    // (DID_ERROR) leaves the device's word to be read.
    const std::vector<unsigned char> attention = Fixed(0x06, 0x29, 0x00);
    const std::vector<unsigned char> illegal = Fixed(0x05, 0x24, 0x00);
    struct Row
    {
        std::uint32_t host;
        const std::vector<unsigned char>* sense;
        Expect want;
    } const rows[] = {
        {0x00, &attention, {N, true, false}},  {0x00, &illegal, {R, false, false}},
        {0x01, &illegal, {N, false, false}},   // DID_NO_CONNECT
        {0x02, &illegal, {N, false, false}},   // DID_BUS_BUSY
        {0x03, &illegal, {N, false, false}},   // DID_TIME_OUT
        {0x04, &illegal, {N, false, false}},   // DID_BAD_TARGET
        {0x05, &illegal, {N, false, false}},   // DID_ABORT
        {0x06, &illegal, {N, false, false}},   // DID_PARITY
        {0x07, &attention, {N, true, false}},  // DID_ERROR with the device's sense
        {0x07, &illegal, {R, false, false}},   // DID_ERROR with the device's refusal
        {0x08, &illegal, {N, false, false}},   // DID_RESET
        {0x09, &illegal, {N, false, false}},   // DID_BAD_INTR
        {0x0B, &illegal, {N, false, false}},   // DID_SOFT_ERROR
        {0x0D, &illegal, {N, false, false}},   // DID_REQUEUE
        {0x0E, &illegal, {N, false, false}},   // DID_TRANSPORT_DISRUPTED
        {0x0F, &illegal, {N, false, false}},   // DID_TRANSPORT_FAILFAST
    };
    for (const Row& row : rows) {
        SgIoOutcome outcome;
        outcome.ioctlSucceeded = true;
        outcome.scsiStatus = 0x02;
        outcome.hostStatus = row.host;
        outcome.driverStatus = 0x08; // DRIVER_SENSE
        outcome.senseStored = static_cast<std::uint32_t>(row.sense->size());
        JudgeSgAnswer(outcome, row.sense->data());
        Check(ReadScsiReply(outcome.error, 0, outcome.scsiStatus, row.sense->data(), outcome.senseStored,
                            TRANSFER_FROM_DEVICE),
              row.want, "host status " + std::to_string(row.host));
    }
}
