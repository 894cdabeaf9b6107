/*
 * Answers the ioctl requests of a simulated aacraid device node, using the state of a shared
 * adapter. Handle sends raw SRBs straight to RawSrb, which rebuilds the SCSI command from the
 * caller's block, submits it to the device at that address and writes the reply behind the
 * request. The other known requests are logged and tested for an injected errno in Handle itself,
 * and only then does Fib or the revision answer fill in the caller's buffer. Unknown requests fail
 * with ENOTTY.
 */
#include "simaacraidnode.h"

#include "simaacraidlayout.h"
#include "simbytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Sim {

using namespace Aacraid;

AacraidNode::AacraidNode(std::shared_ptr<AacraidAdapter> adapter) : m_adapter(std::move(adapter))
{
}

int AacraidNode::Handle(unsigned long request, void* argument)
{
    // Raw SRBs leave before the shared logging below, because RawSrb builds a fuller record of its
    // own.
    if (request == kSendRawSrb)
        return RawSrb(argument);
    if (request == kSendFib || request == kResetIop || request == kMiniportRevCheck) {
        CommandRecord record;
        record.route = request == kSendFib ? "FIB" : request == kResetIop ? "RESET" : "REV CHECK";
        record.request = request;
        // The caller's buffer must hold at least this many bytes, since they are copied without a
        // further check: a whole FIB, one byte for a reset, twelve for the revision check.
        if (argument) {
            std::size_t size = request == kSendFib ? kFibSize : request == kResetIop ? 1 : 12;
            record.raw.assign(static_cast<std::uint8_t*>(argument), static_cast<std::uint8_t*>(argument) + size);
        }
        if (request == kSendFib && argument)
            record.values["command"] = Little16(static_cast<std::uint8_t*>(argument), kFibCommand);
        // Logged before the fault is taken, so a request that is made to fail still shows in the
        // log.
        m_adapter->Log().push_back(record);
        Fault fault;
        if (m_adapter->Faults().Take({Fault::ERRNO}, fault))
            return Fail(fault.error);
        if (request == kSendFib)
            return Fib(argument);
        if (request == kMiniportRevCheck) {
            if (!argument)
                return Fail(EFAULT);
            std::uint8_t* revision = static_cast<std::uint8_t*>(argument);
            std::memset(revision, 0, 12);
            PutLittle32(revision, 0, 1);
            PutLittle32(revision, 4, m_adapter->driverVersion);
            PutLittle32(revision, 8, m_adapter->driverBuild);
        }
        return 0;
    }
    return Fail(ENOTTY);
}

namespace {

const std::uint32_t kHostOwned = 1u << 0;
const std::uint32_t kAdapterProcessed = 1u << 9;
const std::size_t kFibHeader = 32;
const std::size_t kLargestFib = 2048;
// kmalloc's largest buffer (KMALLOC_MAX_SIZE on x86-64).
const std::uint32_t kLargestKernelBuffer = 4u << 20;

// ioctl_send_fib's checks of the header (a FIB larger than 2048 bytes),
// aac_fib_send's of its transfer state (not host-owned: EBUSY; already
// processed: EINVAL) and aac_fib_complete's of its structure type (EINVAL).
int FibHeaderRefusal(const std::uint8_t* fib)
{
    // The larger of the two sizes counts. A data size of 2016 plus the 32-byte header gives 2048
    // and passes; 2017 gives 2049 and is refused, as is a sender size of 2049 with little data.
    std::size_t size = Little16(fib, 8) + kFibHeader;
    const std::size_t senderSize = Little16(fib, 10);
    if (size < senderSize)
        size = senderSize;
    if (size > kLargestFib)
        return EINVAL;
    // Bit 0 must be set and bit 9 clear. A state of 200h fails the first test and gives EBUSY,
    // while 201h passes it and gives EINVAL.
    const std::uint32_t state = Little32(fib, 0);
    if (!(state & kHostOwned))
        return EBUSY;
    if (state & kAdapterProcessed)
        return EINVAL;
    const std::uint8_t type = fib[6];
    if (type != 1 && type != 4 && type != 5)
        return EINVAL;
    return 0;
}

} // namespace

int AacraidNode::Fib(void* argument)
{
    if (!argument)
        return Fail(EFAULT);
    std::uint8_t* fib = static_cast<std::uint8_t*>(argument);
    if (int refusal = FibHeaderRefusal(fib))
        return Fail(refusal);
    std::uint8_t* data = fib + kFibData;
    switch (Little16(fib, kFibCommand)) {
    case 703: // RequestAdapterInfo
        // Only this field is written; the rest of the FIB goes back as the caller sent it.
        PutLittle32(data, 80, m_adapter->adapterOptions);
        return 0;
    case 706: // RequestSupplementAdapterInfo
        PutLittle16(data, 200, m_adapter->virtualBus);
        PutLittle16(data, 202, m_adapter->virtualTarget);
        PutLittle16(data, 204, m_adapter->virtualLun);
        return 0;
    default:
        // Commands the adapter does not model come back untouched.
        return 0;
    }
}

int AacraidNode::RawSrb(void* argument)
{
    if (!argument)
        return Fail(EFAULT);
    std::uint8_t* block = static_cast<std::uint8_t*>(argument);
    const std::uint32_t count = Little32(block, kSrbCount);
    // The count is both the size of the request and the offset of the reply, so only the two known
    // block sizes are accepted.
    if (count != kSrbWithData && count != kSrbWithoutData)
        return Fail(EINVAL);
    const std::uint32_t cdbSize = Little32(block, kSrbCdbSize);
    const std::uint32_t sgCount = Little32(block, kSrbSgCount);
    // The CDB field holds 16 bytes at most, and the smaller block has no scatter-gather entry, so
    // it may not announce one.
    if (cdbSize == 0 || cdbSize > 16 || sgCount > 1 || (count == kSrbWithoutData && sgCount != 0))
        return Fail(EINVAL);
    const std::uint32_t channel = Little32(block, kSrbChannel);
    const std::uint32_t id = Little32(block, kSrbId);
    const std::uint32_t lun = Little32(block, kSrbLun);
    const std::uint32_t flags = Little32(block, kSrbFlags);

    std::uint8_t* data = nullptr;
    std::uint32_t dataLength = 0;
    if (sgCount == 1) {
        // The address comes in two 32-bit halves: high 1 and low 1000h make 100001000h. It is used
        // directly as a pointer, so it must be valid in this process.
        std::uint64_t address = (static_cast<std::uint64_t>(Little32(block, kSrbSgAddressHigh)) << 32)
            | Little32(block, kSrbSgAddressLow);
        data = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(address));
        dataLength = Little32(block, kSrbSgByteCount);
        // aac_send_raw_srb: no scatter-gather entry longer than the
        // adapter takes, and none larger than kmalloc gives.
        if (dataLength > m_adapter->SrbEntryLimit())
            return Fail(EINVAL);
        // The adapter's limit is tested first, so an entry over both limits gives EINVAL, not
        // ENOMEM. Exactly 4 MiB still passes this test.
        if (dataLength > kLargestKernelBuffer)
            return Fail(ENOMEM);
        // A null address is accepted with a length of zero, since nothing is then copied.
        if (!data && dataLength)
            return Fail(EFAULT);
    }
    ScsiCommand command;
    command.cdb.assign(block + kSrbCdb, block + kSrbCdb + cdbSize);
    const bool in = (flags & kSrbDataIn) != 0;
    const bool out = (flags & kSrbDataOut) != 0;
    command.direction = in && out ? ScsiCommand::BOTH : in ? ScsiCommand::IN : out ? ScsiCommand::OUT : ScsiCommand::NONE;
    // Without a scatter-gather entry the pointer is null and the length 0, so this copies nothing.
    if (out)
        command.dataOut.assign(data, data + dataLength);
    if (in)
        command.dataInLength = dataLength;

    CommandRecord record;
    record.route = "RAW SRB";
    record.request = kSendRawSrb;
    record.raw.assign(block, block + count);
    record.values["channel"] = channel;
    record.values["id"] = id;
    record.values["lun"] = lun;
    record.values["flags"] = flags;
    record.values["count"] = count;
    record.values["sg_count"] = sgCount;
    record.values["byte_count"] = sgCount ? Little32(block, kSrbSgByteCount) : 0;

    std::uint8_t reply[kReplySize] = {0};
    ScsiTarget* target = m_adapter->FindTarget(static_cast<std::uint8_t>(channel), static_cast<std::uint8_t>(id),
                                               static_cast<std::uint8_t>(lun));
    if (!target) {
        // No device gets the record here, so it is logged directly. The ioctl itself still
        // succeeds, and the caller learns of the absent device from the SRB status.
        m_adapter->Log().push_back(record);
        PutLittle32(reply, kReplySrbStatus, kSrbSelectionTimeout);
    } else {
        ScsiReply answer = target->Submit(command, record);
        // An errno ends the call before the reply is copied, so the caller's block stays as it
        // was.
        if (answer.error)
            return Fail(answer.error);
        // Bounded by both sides: a device that offers 96 bytes for a 36-byte read moves 36.
        std::size_t moved = std::min<std::size_t>(answer.dataIn.size(), command.dataInLength);
        if (moved)
            std::memcpy(data, answer.dataIn.data(), moved);
        PutLittle32(reply, kReplyScsiStatus, answer.status);
        // A controller status given with the answer wins; otherwise a nonzero SCSI status counts
        // as an SRB error.
        PutLittle32(reply, kReplySrbStatus,
                    answer.hasCommandStatus ? answer.commandStatus : answer.status ? kSrbError : kSrbSuccess);
        if (m_adapter->hbaMode) {
            // The native device's HBA response: task complete (00h) with the
            // SCSI status, or failure (01h) with the response status in the
            // SCSI status field. A controller status of a fault is that
            // response status, whichever the driver can return: I/O error
            // 01h, aborted 02h, no path 03h, invalid device 04h, HBA mode
            // disabled 0Eh, overrun 75h (or any other the firmware sends);
            // a short read without one is underrun 51h.
            const bool underrun = in && moved < command.dataInLength;
            // A read of 512 bytes that moves 256 with status 0 and no controller status becomes
            // service 01h with 51h in the SCSI status field. With a nonzero SCSI status the short
            // read is not reported as an underrun, so that status survives.
            const std::uint32_t service = answer.hasCommandStatus || (underrun && answer.status == 0) ? 0x01 : 0x00;
            PutLittle32(reply, kReplySrbStatus, service);
            if (service == 0x01)
                PutLittle32(reply, kReplyScsiStatus, answer.hasCommandStatus ? answer.commandStatus & 0xFFu : 0x51u);
        }
        // A pure write reports its full length; a read or a two-way transfer reports the bytes
        // copied back.
        PutLittle32(reply, kReplyTransferLength, static_cast<std::uint32_t>(out && !in ? dataLength : moved));
        std::size_t senseCount = std::min<std::size_t>(answer.sense.size(), kReplySenseRoom);
        if (senseCount)
            std::memcpy(reply + kReplySense, answer.sense.data(), senseCount);
        PutLittle32(reply, kReplySenseSize, static_cast<std::uint32_t>(answer.sense.size()));
    }
    // The reply starts right behind the request, so the caller's buffer must have room for `count`
    // plus kReplySize bytes.
    std::memcpy(block + count, reply, sizeof reply);
    return 0;
}

} // namespace Sim
