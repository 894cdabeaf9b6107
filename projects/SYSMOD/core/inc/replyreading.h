// ReplyReading: the one reading of the reply a command got, for every read
// of a look and every layer that judges one. A reply is one of three:
//
//  - DATA: the command completed (GOOD, CONDITION MET, a controller's
//    underrun of a read, sense that says it completed: NO SENSE, RECOVERED
//    ERROR, COMPLETED; an NVMe success). Whether what came back is usable is
//    the command's own judgement.
//  - REFUSED: the device's own answer that it does not have or take this
//    (ILLEGAL REQUEST; a controller's "invalid command", command status 4,
//    with or without sense; an ATA command the drive aborted (ERR with ABRT,
//    neither BSY nor DF); an NVMe Invalid Command Opcode, Invalid Field in
//    Command, Invalid Namespace or Format, or Invalid Log Page of a Get Log
//    Page); the node's driver's refusal of the request's kind (ENOTTY,
//    EOPNOTSUPP, ENOSYS: an NVMe node takes no SCSI command). What it would
//    have read does not exist: nothing is marked.
//  - NOT_ANSWERED: what the command would have read was not read, and may
//    be read on another try: UNIT ATTENTION, NOT READY, ABORTED COMMAND
//    (without the drive's own abort), BUSY, TASK SET FULL, RESERVATION
//    CONFLICT, ACA ACTIVE, TASK ABORTED; CHECK CONDITION whose sense cannot
//    be read; any other error of the node, the transport, the host or the
//    driver (EIO, ENODEV, EBUSY ...);
//    every other controller command status; an NVMe path error, an abort, a
//    transfer error. The device keeps its place, marked.
//
// A device's own failure (MEDIUM ERROR, HARDWARE ERROR, DATA PROTECT and the
// other sense keys of a failed command; a controller's hardware error; an
// ATA error other than an abort; an NVMe media error, internal error or
// command-specific failure) is an answer, but not one that says there is
// nothing: the value was not read. It reads as NOT_ANSWERED with `failure`
// set (what the value shows is the same: not read, marked), so a caller may
// word it as the device's failure rather than its silence.
//
// A UNIT ATTENTION (`unitAttention`) tells of an event (a reset, new
// microcode, a changed capacity or mode) and was not acted on: the command
// is sent once more (commandgateway.cpp, for every SCSI and ATA read; a
// controller command's own loop resends it), and only the reply after that
// is judged.
#ifndef VORN_SYSMOD_REPLYREADING_H
#define VORN_SYSMOD_REPLYREADING_H

#include "sysmodrequests.h"

#include <cstdint>

namespace Core {
namespace SysMod {

enum class Reply { DATA, REFUSED, NOT_ANSWERED };

struct ReplyReading
{
    Reply reply = Reply::NOT_ANSWERED;
    bool unitAttention = false; // NOT_ANSWERED with UNIT ATTENTION: ask once more
    bool failure = false;       // NOT_ANSWERED: the device's own failure, not its silence

    bool Answered() const { return reply != Reply::NOT_ANSWERED; }
};

// What a reply reads as from its parts. `sense` and `senseLength` are the
// bytes stored (null or 0: none); `transferType` tells a read's underrun
// from a write's.
ReplyReading ReadScsiReply(std::uint32_t osError, std::uint16_t commandStatus, std::uint8_t scsiStatus,
                           const unsigned char* sense, std::uint32_t senseLength,
                           Interface::SysMod::Command::EnTransferType transferType);
// An NVMe admin command's completion status (the status field without the
// phase bit: DNR bit 14, More bit 13, type bits 10-8, code bits 7-0).
ReplyReading ReadNvmeReply(std::uint32_t osError, std::uint16_t nvmeStatus, std::uint8_t opcode);

// The reply a sent request holds.
ReplyReading ReadReply(const Interface::SysMod::Command::SCSIRequest& sent);
ReplyReading ReadReply(const Interface::SysMod::Command::BMICRequest& sent);
ReplyReading ReadReply(const Interface::SysMod::Command::ATARequest& sent);
ReplyReading ReadReply(const Interface::SysMod::Command::NVMERequest& sent);

// The names of the classes, for logs and messages.
const char* ReplyName(Reply reply);

// A read a listing sends itself, below the command gateway (the INQUIRY of
// a volume's identity, of an end device a topology walk reaches): its
// reply, when a unit attention, is not judged; the read is sent once more
// and only the reply after that is. `send` sends from a cleared reply area
// and gives false when the node did not take the request; `reading` reads
// the reply the last send got. Only reads come here: each site sends
// INQUIRY and nothing else.
template <class Send, class Reading>
bool SendReadPastUnitAttention(Send send, Reading reading)
{
    if (!send())
        return false;
    if (!reading().unitAttention)
        return true;
    return send();
}

} // namespace SysMod
} // namespace Core

#endif
