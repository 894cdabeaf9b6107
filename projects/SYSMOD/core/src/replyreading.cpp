#include "replyreading.h"

#include "sensedata.h"

#include <cerrno>

namespace Core {
namespace SysMod {

using namespace Interface::SysMod::Command;

namespace {

ReplyReading Data()
{
    ReplyReading r;
    r.reply = Reply::DATA;
    return r;
}

ReplyReading Refused()
{
    ReplyReading r;
    r.reply = Reply::REFUSED;
    return r;
}

ReplyReading NotAnswered(bool failure = false, bool unitAttention = false)
{
    ReplyReading r;
    r.reply = Reply::NOT_ANSWERED;
    r.failure = failure;
    r.unitAttention = unitAttention;
    return r;
}

// SCSI status bytes.
const std::uint8_t kGood = 0x00;
const std::uint8_t kCheckCondition = 0x02;
const std::uint8_t kConditionMet = 0x04;

// Controller (CISS) command statuses.
const std::uint16_t kCissSuccess = 0;
const std::uint16_t kCissTargetStatus = 1;
const std::uint16_t kCissDataUnderrun = 2;
const std::uint16_t kCissInvalidCommand = 4;
const std::uint16_t kCissHardwareError = 6;

// ATA status and error register bits.
const unsigned char kAtaBusy = 0x80;
const unsigned char kAtaDeviceFault = 0x20;
const unsigned char kAtaError = 0x01;
const unsigned char kAtaAbort = 0x04;

// What each sense key says of the command, by key (the table every CHECK
// CONDITION is read by).
struct SenseKeyRow
{
    Reply reply;
    bool failure;
};
const SenseKeyRow kSenseKeys[16] = {
    {Reply::DATA, false},         // 0 NO SENSE: completed (ATA PASS-THROUGH INFORMATION AVAILABLE ...)
    {Reply::DATA, false},         // 1 RECOVERED ERROR: completed
    {Reply::NOT_ANSWERED, false}, // 2 NOT READY
    {Reply::NOT_ANSWERED, true},  // 3 MEDIUM ERROR
    {Reply::NOT_ANSWERED, true},  // 4 HARDWARE ERROR
    {Reply::REFUSED, false},      // 5 ILLEGAL REQUEST: the device's answer that it has none
    {Reply::NOT_ANSWERED, false}, // 6 UNIT ATTENTION (asked again once)
    {Reply::NOT_ANSWERED, true},  // 7 DATA PROTECT: withheld, not absent
    {Reply::NOT_ANSWERED, true},  // 8 BLANK CHECK
    {Reply::NOT_ANSWERED, true},  // 9 VENDOR SPECIFIC
    {Reply::NOT_ANSWERED, false}, // A COPY ABORTED
    {Reply::NOT_ANSWERED, false}, // B ABORTED COMMAND (a target or transport abort)
    {Reply::NOT_ANSWERED, true},  // C (obsolete)
    {Reply::NOT_ANSWERED, true},  // D VOLUME OVERFLOW
    {Reply::NOT_ANSWERED, true},  // E MISCOMPARE
    {Reply::DATA, false},         // F COMPLETED
};
const unsigned char kUnitAttention = 0x06;
const unsigned char kAbortedCommand = 0x0B;

// An error of the node: its driver's refusal of the request's kind (no
// such ioctl, no SCSI translation on an NVMe node), which asking again will
// not change, is the answer that this route has none; any other error (an
// I/O error, a transport or host fault folded into EIO, a node gone, busy)
// is no answer.
ReplyReading ReadNodeError(std::uint32_t osError)
{
    switch (osError) {
    case ENOTTY:
    case EOPNOTSUPP:
    case ENOSYS: return Refused();
    default: return NotAnswered();
    }
}

ReplyReading ReadCheckCondition(const unsigned char* sense, std::uint32_t senseLength)
{
    if (sense == nullptr || senseLength == 0)
        return NotAnswered();
    const SenseData decoded = DecodeSense(sense, senseLength);
    if (!decoded.decoded)
        return NotAnswered();
    if (decoded.hasAtaRegisters) {
        // An ATA command's own outcome, as the translator hands back its
        // registers: the drive's abort (ERR with ABRT) is its refusal of a
        // command or feature it does not have; registers read while busy
        // or faulted say nothing.
        const unsigned char status = decoded.ataRegisters[ATA_RESULT_STATUS];
        const unsigned char error = decoded.ataRegisters[ATA_RESULT_ERROR];
        if ((status & (kAtaBusy | kAtaDeviceFault)) == 0) {
            if ((status & kAtaError) != 0)
                return (error & kAtaAbort) != 0 ? Refused() : NotAnswered(true);
            // ERR clear: an ABORTED COMMAND beside it was built by the
            // translator (a time-out, a bus error), not by the drive.
            if (decoded.senseKey == kAbortedCommand)
                return NotAnswered();
        }
    }
    const SenseKeyRow& row = kSenseKeys[decoded.senseKey & 0x0F];
    if (row.reply != Reply::NOT_ANSWERED)
        return row.reply == Reply::DATA ? Data() : Refused();
    return NotAnswered(row.failure, decoded.senseKey == kUnitAttention);
}

} // namespace

ReplyReading ReadScsiReply(std::uint32_t osError, std::uint16_t commandStatus, std::uint8_t scsiStatus,
                           const unsigned char* sense, std::uint32_t senseLength, EnTransferType transferType)
{
    if (osError != 0)
        return ReadNodeError(osError);
    switch (commandStatus) {
    case kCissSuccess:
    case kCissTargetStatus: break;
    case kCissDataUnderrun:
        if (transferType == TRANSFER_FROM_DEVICE && scsiStatus == kGood)
            return Data();
        if (scsiStatus == kCheckCondition)
            break;
        return NotAnswered();
    case kCissInvalidCommand: return Refused();
    case kCissHardwareError: return NotAnswered(true);
    default: return NotAnswered();
    }
    switch (scsiStatus) {
    case kGood:
    case kConditionMet: return Data();
    case kCheckCondition: return ReadCheckCondition(sense, senseLength);
    // BUSY, RESERVATION CONFLICT, TASK SET FULL, ACA ACTIVE, TASK ABORTED
    // and any other: the command was not carried out.
    default: return NotAnswered();
    }
}

ReplyReading ReadNvmeReply(std::uint32_t osError, std::uint16_t nvmeStatus, std::uint8_t opcode)
{
    if (osError != 0)
        return ReadNodeError(osError);
    const unsigned int type = (nvmeStatus >> 8) & 0x7;
    const unsigned int code = nvmeStatus & 0xFF;
    if (type == 0 && code == 0)
        return Data();
    const std::uint8_t kGetLogPage = 0x02;
    switch (type) {
    case 0: // generic
        switch (code) {
        case 0x01: // Invalid Command Opcode
        case 0x02: // Invalid Field in Command
        case 0x0B: // Invalid Namespace or Format
            return Refused();
        case 0x06: // Internal Error
            return NotAnswered(true);
        default: // transfer error, aborts, namespace not ready ...
            return NotAnswered();
        }
    case 1: // command specific
        if (opcode == kGetLogPage && code == 0x09) // Invalid Log Page
            return Refused();
        return NotAnswered(true);
    case 2: // media and data integrity errors
        return NotAnswered(true);
    default: // path related, vendor specific, reserved
        return NotAnswered();
    }
}

ReplyReading ReadReply(const SCSIRequest& sent)
{
    return ReadScsiReply(sent.osError, sent.commandStatus, sent.scsiStatus, sent.sense, sent.senseLength,
                         sent.transferType);
}

ReplyReading ReadReply(const BMICRequest& sent)
{
    return ReadScsiReply(sent.osError, sent.commandStatus, sent.scsiStatus, sent.sense, sent.senseLength,
                         sent.transferType);
}

ReplyReading ReadReply(const ATARequest& sent)
{
    // The ATA request carries no controller status (a controller's failure
    // comes back as an I/O error).
    return ReadScsiReply(sent.osError, 0, sent.scsiStatus, sent.sense, sent.senseLength, sent.transferType);
}

ReplyReading ReadReply(const NVMERequest& sent)
{
    return ReadNvmeReply(sent.osError, sent.nvmeStatus, static_cast<std::uint8_t>(sent.commandWords[0] & 0xFF));
}

const char* ReplyName(Reply reply)
{
    switch (reply) {
    case Reply::DATA: return "data";
    case Reply::REFUSED: return "refused";
    case Reply::NOT_ANSWERED: return "not answered";
    }
    return "not answered";
}

} // namespace SysMod
} // namespace Core
