#include "aacraidtransport.h"

#include "sendioctl.h"
#include "sensecopy.h"
#include "sysmodlog.h"
#include "zeroedbuffer.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace Core {
namespace SysMod {

using Interface::SysMod::Command::EnTransferType;

namespace {

// SRB status values (low six bits; bits 6 and 7 are the queue-frozen and
// autosense-valid flags) after which the request reached the device whole.
// 00h is among them: the firmware's "pending", which aac_srb_callback takes
// as done, and a native device's (HBA mode) service response TASK COMPLETE,
// which aac_send_raw_srb copies into the same field.
const unsigned char kSrbStatusMask = 0x3F;
const unsigned char kSrbPendingOrTaskComplete = 0x00;
const unsigned char kSrbSuccess = 0x01;
const unsigned char kSrbDataOverrun = 0x12; // also a short (underrun) transfer

// A native device's failed HBA response: service response 01h (the
// firmware form's "success", but without its flags) with the response
// status in scsi_status, never a SCSI status of the device. Underrun (51h)
// is a complete transfer (hba_resp_task_failure takes it as DID_OK); every
// other status is a failure of the request, those that look like a SCSI
// status (aborted 02h, invalid device 04h) too. The firmware form answers a
// device status other than GOOD with an SRB error, not with 01h.
const unsigned char kHbaUnderrun = 0x51;
const char* HbaFailureText(unsigned char status)
{
    switch (status) {
    case 0x01: return "I/O error";
    case 0x02: return "I/O aborted";
    case 0x03: return "no path to device";
    case 0x04: return "invalid device";
    case 0x0E: return "HBA mode disabled";
    case 0x75: return "overrun";
    default: return "unknown response status";
    }
}

bool SrbStatusFailed(unsigned char srbStatus)
{
    const unsigned char status = srbStatus & kSrbStatusMask;
    return status != kSrbPendingOrTaskComplete && status != kSrbSuccess && status != kSrbDataOverrun;
}

} // namespace

bool SendFIB2(OpenDeviceNode& node, _FIB2* fib, unsigned int& error)
{
    if (!node.isOpen()) {
        error = node.m_lastError;
        return false;
    }
    if (!fib) {
        error = EINVAL;
        return false;
    }
    return SendIOCTL(node.m_fd, FSACTL_SENDFIB, fib, error, 10);
}

bool SendARCSCSIPassthrough(OpenDeviceNode& node, unsigned char bus, unsigned char target, unsigned char lun,
                            unsigned int cdbLength, unsigned char* cdb, unsigned int& transferredLength,
                            unsigned char* data, unsigned int dataLength, EnTransferType transfer,
                            unsigned int& senseLengthOut, unsigned char* sense, unsigned int senseLength,
                            unsigned char& scsiStatus, unsigned char& srbStatus, unsigned int& error)
{
    error = 0;
    if (!node.isOpen()) {
        error = node.m_lastError;
        return false;
    }
    const unsigned int kind = static_cast<unsigned int>(transfer);
    const std::uint32_t srbSize = kind == 5 ? AAC_SRB_SIZE_WITHOUT_DATA : AAC_SRB_SIZE_WITH_DATA;
    // Not sent: a CDB that does not fit, or a data phase without a buffer.
    if (!cdb || cdbLength == 0 || cdbLength > 16 || (kind != 5 && (!data || dataLength == 0))) {
        error = EINVAL;
        return false;
    }
    std::vector<unsigned char> block;
    if (!AllocateZeroed(block, srbSize + sizeof(AACSRBReply))) {
        error = ENOMEM;
        return false;
    }

    // The SRB is written field by field: the 56-byte form ends before the
    // scatter-gather entry, where the reply begins.
    AACUserSRB srb;
    std::memset(&srb, 0, sizeof srb);
    srb.function = 0;
    srb.channel = bus;
    srb.id = target;
    srb.lun = lun;
    srb.count = srbSize;
    srb.cdbSize = cdbLength;
    std::memcpy(srb.cdb, cdb, cdbLength);
    if (kind != 5) {
        std::uint64_t address = reinterpret_cast<std::uintptr_t>(data);
        srb.sgCount = 1;
        srb.sgAddressLow = static_cast<std::uint32_t>(address & 0xFFFFFFFFu);
        srb.sgAddressHigh = static_cast<std::uint32_t>(address >> 32);
        srb.sgByteCount = dataLength;
    }
    switch (kind) {
    case 0: srb.flags = AAC_SRB_DATA_IN; break;
    case 2: srb.flags = AAC_SRB_DATA_OUT; break;
    case 4: srb.flags = AAC_SRB_DATA_IN | AAC_SRB_DATA_OUT; break;
    default: srb.flags = 0; break;
    }
    std::memcpy(block.data(), &srb, srbSize);

    if (!SendIOCTL(node.m_fd, FSACTL_SEND_RAW_SRB, block.data(), error, 10)) {
        if (error == ENOTTY)
            Log::Line(Log::LEVEL_SCSI, "ioctl FSACTL_SEND_RAW_SRB not implemented by driver");
        else
            Log::Line(Log::LEVEL_SCSI, "Failed ioctl:FSACTL_SEND_RAW_SRB, errno=%d:%s\n", static_cast<int>(error),
                      error ? std::strerror(static_cast<int>(error)) : "");
        return false;
    }

    AACSRBReply reply;
    std::memcpy(&reply, block.data() + srbSize, sizeof reply);
    Log::Line(Log::LEVEL_SCSI, "SRB Reply Status: %d\n", static_cast<int>(reply.status));
    transferredLength = reply.dataTransferLength;
    scsiStatus = static_cast<unsigned char>(reply.scsiStatus & 0xFF);
    srbStatus = static_cast<unsigned char>(reply.srbStatus & 0xFF);
    if ((srbStatus & kSrbStatusMask) == kSrbSuccess && scsiStatus == kHbaUnderrun) {
        Log::Line(Log::LEVEL_SCSI, "HBA response: underrun, %u bytes moved\n", transferredLength);
        scsiStatus = 0;
    } else if (srbStatus == kSrbSuccess && scsiStatus != 0) {
        error = EIO;
        Log::Line(Log::LEVEL_SCSI, "HBA response failure: %s (status 0x%02X)\n", HbaFailureText(scsiStatus),
                  scsiStatus);
        // The status is the adapter's, not one the device returned.
        scsiStatus = 0;
        return false;
    }
    Log::Line(Log::LEVEL_SCSI, "SCSI Status: %d, SRB Status: %d\n", scsiStatus, srbStatus);
    if (sense && senseLength) {
        const unsigned int available = reply.senseDataSize < sizeof reply.senseData
            ? reply.senseDataSize
            : static_cast<unsigned int>(sizeof reply.senseData);
        senseLengthOut = CopySense(sense, senseLength, reply.senseData, available);
    }
    // A request the adapter could not carry out (no device, selection or
    // command time-out, abort, bus reset ...) comes back with SCSI status 0
    // and only the SRB status telling so. Callers judge the SCSI status, so
    // such a request must not pass as done. A status of the device itself
    // (check condition, busy ...) stays the caller's to judge.
    if (scsiStatus == 0 && SrbStatusFailed(srbStatus)) {
        error = EIO;
        Log::Line(Log::LEVEL_SCSI, "SRB failed without SCSI status, SRB Status: 0x%02X\n", srbStatus);
        return false;
    }
    return true;
}

} // namespace SysMod
} // namespace Core
