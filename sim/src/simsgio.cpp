#include "simsgio.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/bsg.h>
#include <scsi/sg.h>
#include <vector>

namespace Sim {

namespace {

const std::uint32_t kDriverSense = 0x08;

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

int AnswerV3(sg_io_hdr_t* header, ScsiTarget& target)
{
    if (header->interface_id != 'S')
        return Fail(ENOSYS);
    if (header->cmd_len == 0 || header->cmd_len > 16 || !header->cmdp)
        return Fail(EMSGSIZE);
    ScsiCommand command;
    const unsigned char* cdb = header->cmdp;
    command.cdb.assign(cdb, cdb + header->cmd_len);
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
    ScsiReply reply = target.Submit(command, record);
    if (reply.error)
        return Fail(reply.error);

    std::size_t moved = CopyIn(reply.dataIn, data, command.dataInLength);
    header->status = reply.status;
    header->masked_status = static_cast<unsigned char>((reply.status >> 1) & 0x7F);
    header->host_status = static_cast<unsigned short>(reply.hostStatus);
    header->driver_status = static_cast<unsigned short>(reply.driverStatus);
    std::size_t senseCount = CopyIn(reply.sense, header->sbp, header->mx_sb_len);
    if (senseCount)
        header->driver_status = static_cast<unsigned short>(header->driver_status | kDriverSense);
    header->sb_len_wr = static_cast<unsigned char>(senseCount);
    header->resid = static_cast<int>(command.dataInLength - moved);
    return 0;
}

int AnswerV4(struct sg_io_v4* header, ScsiTarget& target)
{
    if (header->guard != 'Q' || header->protocol != BSG_PROTOCOL_SCSI
        || header->subprotocol != BSG_SUB_PROTOCOL_SCSI_CMD)
        return Fail(EINVAL);
    if (header->request_len == 0 || header->request_len > 16 || !header->request)
        return Fail(EINVAL);
    ScsiCommand command;
    const unsigned char* cdb = reinterpret_cast<const unsigned char*>(static_cast<std::uintptr_t>(header->request));
    command.cdb.assign(cdb, cdb + header->request_len);
    unsigned char* out = reinterpret_cast<unsigned char*>(static_cast<std::uintptr_t>(header->dout_xferp));
    unsigned char* in = reinterpret_cast<unsigned char*>(static_cast<std::uintptr_t>(header->din_xferp));
    const bool hasOut = header->dout_xfer_len != 0;
    const bool hasIn = header->din_xfer_len != 0;
    // The bsg driver dropped bidirectional commands: data both ways is
    // refused before anything reaches the device.
    if (hasOut && hasIn)
        return Fail(EOPNOTSUPP);
    if ((hasOut && !out) || (hasIn && !in))
        return Fail(EFAULT);
    command.direction = hasOut && hasIn ? ScsiCommand::BOTH
        : hasOut                        ? ScsiCommand::OUT
        : hasIn                         ? ScsiCommand::IN
                                        : ScsiCommand::NONE;
    if (hasOut)
        command.dataOut.assign(out, out + header->dout_xfer_len);
    command.dataInLength = header->din_xfer_len;

    CommandRecord record = Record("SG_IO v4", header);
    record.values["timeout"] = header->timeout;
    record.values["request_len"] = header->request_len;
    record.values["max_response_len"] = header->max_response_len;
    record.values["din_xfer_len"] = header->din_xfer_len;
    record.values["dout_xfer_len"] = header->dout_xfer_len;
    ScsiReply reply = target.Submit(command, record);
    if (reply.error)
        return Fail(reply.error);

    std::size_t moved = CopyIn(reply.dataIn, in, header->din_xfer_len);
    header->device_status = reply.status;
    header->transport_status = reply.hostStatus;
    header->driver_status = reply.driverStatus;
    unsigned char* sense = reinterpret_cast<unsigned char*>(static_cast<std::uintptr_t>(header->response));
    std::size_t senseCount = CopyIn(reply.sense, sense, header->max_response_len);
    if (senseCount)
        header->driver_status |= kDriverSense;
    header->response_len = static_cast<std::uint32_t>(senseCount);
    header->din_resid = static_cast<std::int32_t>(header->din_xfer_len - moved);
    return 0;
}

} // namespace

int AnswerSgIo(void* argument, bool bsg, ScsiTarget& target)
{
    if (!argument)
        return Fail(EFAULT);
    if (bsg)
        return AnswerV4(static_cast<struct sg_io_v4*>(argument), target);
    return AnswerV3(static_cast<sg_io_hdr_t*>(argument), target);
}

} // namespace Sim
