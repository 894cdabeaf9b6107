#include "simsgio.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <fcntl.h>
#include <linux/bsg.h>
#include <scsi/sg.h>
#include <vector>

namespace Sim {

namespace {

const std::uint32_t kDriverSense = 0x08;
const std::uint32_t kDidTimeOut = 0x03;
const std::uint32_t kDidError = 0x07;
const std::uint8_t kCheckCondition = 0x02;

// What the adapter's driver completes a reply with (the status and host
// bytes of the command's result). vmw_pvscsi (pvscsi_complete_request): a
// command the device refused before all its data moved comes back from the
// adapter as a data run (BTSTAT_DATARUN), which the driver completes as
// DID_ERROR alone, status byte 00h; the sense the device wrote stays in the
// sense buffer, which the SCSI midlayer hands back (it is valid sense).
struct Completion
{
    std::uint8_t status;
    std::uint32_t host;
};

Completion CompletionOf(const ScsiTarget& target, const ScsiCommand& command, const ScsiReply& reply,
                        std::size_t moved)
{
    const bool dataRun = !command.dataOut.empty() || moved < command.dataInLength;
    if (target.refusalAsDataRun && reply.status == kCheckCondition && reply.hostStatus == 0 && dataRun)
        return {0, kDidError};
    return {reply.status, reply.hostStatus};
}

// The driver status the kernel hands back with `senseCount` bytes of sense:
// the SCSI generic driver sets DRIVER_SENSE whenever it copies sense
// (sg_new_read: the status says CHECK CONDITION or the sense is valid); the
// block and bsg nodes only beside the status CHECK CONDITION (sg_io,
// scsi_bsg_sg_io_fn), the sense copied all the same.
std::uint32_t DriverStatusOf(SgNodeKind kind, const ScsiReply& reply, std::uint8_t status, std::size_t senseCount)
{
    const bool checkCondition = (status & 0xFE) == kCheckCondition;
    const bool sense = kind == SgNodeKind::GENERIC ? senseCount != 0 : checkCondition;
    return sense ? (reply.driverStatus | kDriverSense) : reply.driverStatus;
}

const std::uint32_t kDefaultTimeout = 60000;   // a block or bsg command sent without a time-out
const std::uint32_t kMinimumTimeout = 7000;    // the floor of block and bsg nodes
const std::uint32_t kGenericLimit = 256u << 20; // the SCSI generic driver's largest transfer
const std::uint64_t kPage = 4096;
// The SCSI generic driver's scatter element (scatter_elem_sz) and its
// reserved buffer per open node (def_reserved_size), which a transfer that
// fits takes without building a table.
const std::uint64_t kScatterElement = 32768;
const std::uint32_t kSgReserve = 32768;
const unsigned int kLargestCdb = 32;

std::atomic<std::uint64_t> s_timeOuts{0};
std::atomic<bool> s_rawIo{true};

// The pages a buffer of `length` bytes at `address` lies on: what the
// block layer maps in place, a segment each at worst.
std::uint64_t PagesSpanned(const void* address, std::uint64_t length)
{
    const std::uint64_t offset = reinterpret_cast<std::uintptr_t>(address) % kPage;
    return (offset + length + kPage - 1) / kPage;
}

int Fail(int error)
{
    errno = error;
    return -1;
}

// The record of one SG_IO call: its route and the header as passed.
template <typename Header>
CommandRecord Record(const char* route, Header* header)
{
    CommandRecord record;
    record.route = route;
    record.request = SIM_SG_IO;
    record.raw.assign(reinterpret_cast<std::uint8_t*>(header), reinterpret_cast<std::uint8_t*>(header) + sizeof *header);
    return record;
}

// Copies as much of `from` as `room` takes to `to`; the count copied.
std::size_t CopyIn(const std::vector<std::uint8_t>& from, unsigned char* to, std::size_t room)
{
    std::size_t count = std::min<std::size_t>(from.size(), room);
    if (!count || !to)
        return 0;
    std::memcpy(to, from.data(), count);
    return count;
}

// The commands a process without CAP_SYS_RAWIO may send (scsi_cmd_allowed,
// drivers/scsi/scsi_ioctl.c): the read-safe ones from any descriptor, the
// write-safe ones from a descriptor opened for writing, nothing else.
bool CommandAllowed(const std::vector<std::uint8_t>& cdb, int openFlags)
{
    if (HoldsRawIo())
        return true;
    static const std::uint8_t kReadSafe[] = {
        0x00, 0x03, 0x08, 0x28, 0xA8, 0x88, 0x3C, 0x37, 0x25, 0x3E, 0x12, 0x1A, 0x5A, 0x4D, 0x1B,
        0x2F, 0x8F, 0xA0, 0x9E, 0x1C, 0xA3, 0x5C, 0xBC, 0x45, 0x47, 0x48, 0x4B, 0xBE, 0xB9, 0x51,
        0xAD, 0x44, 0x52, 0x42, 0x43, 0xA4, 0xBA, 0x46, 0x23, 0x4A, 0xAC, 0x2B, 0x4E, 0x95};
    // WRITE(6/10/12/16), WRITE AND VERIFY, WRITE LONG, WRITE SAME(10/16) and
    // the value 0Dh (WRITE SAME(32)'s service action, compared with the
    // opcode), ERASE, MODE SELECT, LOG SELECT, the optical writers (BLANK is
    // also ATA PASS-THROUGH(12)), SYNCHRONIZE CACHE, FORMAT UNIT, PREVENT
    // ALLOW MEDIUM REMOVAL, SET READ AHEAD, ZBC OUT.
    static const std::uint8_t kWriteSafe[] = {
        0x0A, 0x2A, 0x2E, 0xAA, 0xAE, 0x8A, 0x3F, 0xEA, 0x41, 0x93, 0x0D, 0x19, 0x55, 0x15, 0x4C,
        0xA1, 0x5B, 0x35, 0x04, 0x58, 0x53, 0xBF, 0xA2, 0x54, 0x5D, 0xBB, 0x1E, 0xA6, 0xB6, 0xA7, 0x94};
    if (cdb.empty())
        return false;
    const std::uint8_t opcode = cdb[0];
    if (std::find(std::begin(kReadSafe), std::end(kReadSafe), opcode) != std::end(kReadSafe))
        return true;
    const bool writable = openFlags < 0 || (openFlags & O_ACCMODE) != O_RDONLY;
    return writable && std::find(std::begin(kWriteSafe), std::end(kWriteSafe), opcode) != std::end(kWriteSafe);
}

// A device slower than the command's time-out: the command is aborted and
// reported with DID_TIME_OUT, no data, no status.
bool TimesOut(const ScsiTarget& target, SgNodeKind kind, std::uint32_t requested, CommandRecord& record)
{
    std::uint32_t timeout = KernelSgTimeout(kind, requested);
    if (kind == SgNodeKind::GENERIC && requested == 0)
        timeout = target.queueTimeoutMilliseconds;
    record.values["effective_timeout"] = timeout;
    if (target.responseMilliseconds <= timeout)
        return false;
    ++s_timeOuts;
    return true;
}

// The bytes the kernel reports moved for a reply that moved `moved` of
// them into `data`: the count, except where libata reports no residual
// (see ScsiTarget::libataCountsItsOwnReplies): then the whole buffer, the
// rest of it zero-filled.
std::size_t ReportedMoved(const ScsiTarget& target, const ScsiCommand& command, const ScsiReply& reply,
                          unsigned char* data, std::size_t moved)
{
    if (!target.libata || !data || moved >= command.dataInLength)
        return moved;
    const bool passThrough = !command.cdb.empty() && (command.cdb[0] == 0x85 || command.cdb[0] == 0xA1);
    if (target.libataCountsItsOwnReplies && !passThrough && reply.status == 0)
        return moved;
    std::memset(data + moved, 0, command.dataInLength - moved);
    return command.dataInLength;
}

int AnswerV3(sg_io_hdr_t* header, SgNodeKind kind, ScsiTarget& target, int openFlags)
{
    const bool generic = kind == SgNodeKind::GENERIC;
    if (header->interface_id != 'S')
        return Fail(generic ? ENOSYS : EINVAL);
    if (!generic) {
        // The block node's checks come before the CDB is read.
        if (target.maxTransferBytes && header->dxfer_len > target.maxTransferBytes)
            return Fail(EIO);
        if (header->dxfer_len && header->dxfer_direction != SG_DXFER_TO_DEV
            && header->dxfer_direction != SG_DXFER_FROM_DEV && header->dxfer_direction != SG_DXFER_TO_FROM_DEV)
            return Fail(EINVAL);
        if (header->cmd_len > kLargestCdb)
            return Fail(EINVAL);
    }
    if (!header->cmdp || header->cmd_len < 6 || header->cmd_len > 16)
        return Fail(EMSGSIZE);
    ScsiCommand command;
    const unsigned char* cdb = header->cmdp;
    command.cdb.assign(cdb, cdb + header->cmd_len);
    // The SCSI generic driver checks the command only on a node opened
    // without read and write access.
    const bool genericReadWrite = generic && (openFlags < 0 || (openFlags & O_ACCMODE) == O_RDWR);
    if (!genericReadWrite && !CommandAllowed(command.cdb, openFlags))
        return Fail(EPERM);
    if (generic && (header->dxfer_len >= kGenericLimit
                    || (target.maxTransferBytes && header->dxfer_len > target.maxTransferBytes)))
        return Fail(EINVAL);
    // Mapping the data: sg builds its own table of elements (sg_build_indirect
    // runs out of them: ENOMEM); the block node maps the caller's pages, a
    // segment each at worst, from the page its buffer starts on
    // (blk_rq_append_bio: EINVAL).
    if (target.maxSegments && generic && header->dxfer_len > kSgReserve
        && header->dxfer_len > static_cast<std::uint64_t>(target.maxSegments) * kScatterElement)
        return Fail(ENOMEM);
    if (target.maxSegments && !generic && header->dxfer_len
        && PagesSpanned(header->dxferp, header->dxfer_len) > target.maxSegments)
        return Fail(EINVAL);
    unsigned char* data = static_cast<unsigned char*>(header->dxferp);
    switch (header->dxfer_direction) {
    case SG_DXFER_FROM_DEV: command.direction = ScsiCommand::IN; break;
    case SG_DXFER_TO_DEV: command.direction = ScsiCommand::OUT; break;
    case SG_DXFER_TO_FROM_DEV: command.direction = ScsiCommand::BOTH; break;
    default: command.direction = ScsiCommand::NONE; break;
    }
    if (command.direction != ScsiCommand::NONE && header->dxfer_len && !data)
        return Fail(EFAULT);
    if (command.direction == ScsiCommand::OUT || command.direction == ScsiCommand::BOTH)
        command.dataOut.assign(data, data + header->dxfer_len);
    if (command.direction == ScsiCommand::IN || command.direction == ScsiCommand::BOTH)
        command.dataInLength = header->dxfer_len;

    CommandRecord record = Record("SG_IO v3", header);
    record.values["timeout"] = header->timeout;
    record.values["cmd_len"] = header->cmd_len;
    record.values["mx_sb_len"] = header->mx_sb_len;
    record.values["dxfer_len"] = header->dxfer_len;
    record.values["direction"] = static_cast<std::uint64_t>(static_cast<std::int64_t>(header->dxfer_direction));
    if (TimesOut(target, kind, header->timeout, record)) {
        header->status = 0;
        header->masked_status = 0;
        header->host_status = static_cast<unsigned short>(kDidTimeOut);
        header->driver_status = 0;
        header->sb_len_wr = 0;
        header->resid = static_cast<int>(header->dxfer_len);
        return 0;
    }
    ScsiReply reply = target.Submit(command, record);
    if (reply.error)
        return Fail(reply.error);

    std::size_t moved = CopyIn(reply.dataIn, data, command.dataInLength);
    const Completion completed = CompletionOf(target, command, reply, moved);
    header->status = completed.status;
    header->masked_status = static_cast<unsigned char>((completed.status >> 1) & 0x7F);
    header->host_status = static_cast<unsigned short>(completed.host);
    std::size_t senseCount = CopyIn(reply.sense, header->sbp, header->mx_sb_len);
    header->driver_status = static_cast<unsigned short>(DriverStatusOf(kind, reply, completed.status, senseCount));
    header->sb_len_wr = static_cast<unsigned char>(senseCount);
    header->resid = static_cast<int>(command.dataInLength - ReportedMoved(target, command, reply, data, moved));
    return 0;
}

int AnswerV4(struct sg_io_v4* header, ScsiTarget& target, int openFlags)
{
    if (header->guard != 'Q' || header->protocol != BSG_PROTOCOL_SCSI
        || header->subprotocol != BSG_SUB_PROTOCOL_SCSI_CMD)
        return Fail(EINVAL);
    const bool hasOut = header->dout_xfer_len != 0;
    const bool hasIn = header->din_xfer_len != 0;
    // The bsg driver dropped bidirectional commands: data both ways is
    // refused before anything reaches the device.
    if (hasOut && hasIn)
        return Fail(EOPNOTSUPP);
    if (header->request_len == 0 || header->request_len > 16 || !header->request)
        return Fail(EINVAL);
    ScsiCommand command;
    const unsigned char* cdb = reinterpret_cast<const unsigned char*>(static_cast<std::uintptr_t>(header->request));
    command.cdb.assign(cdb, cdb + header->request_len);
    if (!CommandAllowed(command.cdb, openFlags))
        return Fail(EPERM);
    const std::uint32_t length = hasOut ? header->dout_xfer_len : header->din_xfer_len;
    if (target.maxTransferBytes && length > target.maxTransferBytes)
        return Fail(EINVAL);
    // The caller's pages mapped in place, a segment each at worst.
    const void* buffer = reinterpret_cast<const void*>(
        static_cast<std::uintptr_t>(hasOut ? header->dout_xferp : header->din_xferp));
    if (target.maxSegments && length && PagesSpanned(buffer, length) > target.maxSegments)
        return Fail(EINVAL);
    unsigned char* out = reinterpret_cast<unsigned char*>(static_cast<std::uintptr_t>(header->dout_xferp));
    unsigned char* in = reinterpret_cast<unsigned char*>(static_cast<std::uintptr_t>(header->din_xferp));
    if ((hasOut && !out) || (hasIn && !in))
        return Fail(EFAULT);
    command.direction = hasOut ? ScsiCommand::OUT : hasIn ? ScsiCommand::IN : ScsiCommand::NONE;
    if (hasOut)
        command.dataOut.assign(out, out + header->dout_xfer_len);
    command.dataInLength = header->din_xfer_len;

    CommandRecord record = Record("SG_IO v4", header);
    record.values["timeout"] = header->timeout;
    record.values["request_len"] = header->request_len;
    record.values["max_response_len"] = header->max_response_len;
    record.values["din_xfer_len"] = header->din_xfer_len;
    record.values["dout_xfer_len"] = header->dout_xfer_len;
    if (TimesOut(target, SgNodeKind::BSG, header->timeout, record)) {
        header->device_status = 0;
        header->transport_status = kDidTimeOut;
        header->driver_status = 0;
        header->response_len = 0;
        header->din_resid = static_cast<std::int32_t>(header->din_xfer_len);
        return 0;
    }
    ScsiReply reply = target.Submit(command, record);
    if (reply.error)
        return Fail(reply.error);

    std::size_t moved = CopyIn(reply.dataIn, in, header->din_xfer_len);
    const Completion completed = CompletionOf(target, command, reply, moved);
    header->device_status = completed.status;
    header->transport_status = completed.host;
    unsigned char* sense = reinterpret_cast<unsigned char*>(static_cast<std::uintptr_t>(header->response));
    std::size_t senseCount = CopyIn(reply.sense, sense, header->max_response_len);
    header->driver_status = DriverStatusOf(SgNodeKind::BSG, reply, completed.status, senseCount);
    header->response_len = static_cast<std::uint32_t>(senseCount);
    header->din_resid =
        static_cast<std::int32_t>(header->din_xfer_len - ReportedMoved(target, command, reply, in, moved));
    return 0;
}

} // namespace

std::uint32_t KernelSgTimeout(SgNodeKind kind, std::uint32_t requested)
{
    // The SCSI generic driver takes the time-out as given; the block and
    // bsg nodes give a command without one the default and raise a short
    // one to their floor.
    if (kind == SgNodeKind::GENERIC)
        return requested;
    if (requested == 0)
        return kDefaultTimeout;
    return requested < kMinimumTimeout ? kMinimumTimeout : requested;
}

std::uint64_t SgIoTimeOuts()
{
    return s_timeOuts.load();
}

bool HoldsRawIo()
{
    return s_rawIo.load();
}

void SetRawIo(bool held)
{
    s_rawIo.store(held);
}

int AnswerSgIo(void* argument, SgNodeKind kind, ScsiTarget& target, int openFlags)
{
    if (!argument)
        return Fail(EFAULT);
    if (kind == SgNodeKind::BSG)
        return AnswerV4(static_cast<struct sg_io_v4*>(argument), target, openFlags);
    return AnswerV3(static_cast<sg_io_hdr_t*>(argument), kind, target, openFlags);
}

} // namespace Sim
