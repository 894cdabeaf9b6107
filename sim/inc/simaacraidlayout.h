// The aacraid driver's ioctl requests as the sim reads them (byte offsets,
// little-endian): the control codes, the FIB, the user SRB and the SRB
// reply that follows it.
#ifndef VORN_SIM_SIMAACRAIDLAYOUT_H
#define VORN_SIM_SIMAACRAIDLAYOUT_H

#include <cstddef>
#include <cstdint>

namespace Sim {
namespace Aacraid {

// The driver's control codes.
const unsigned long kSendFib = 0x42008UL;
const unsigned long kSendRawSrb = 0x4204CUL;
const unsigned long kMiniportRevCheck = 0x420ECUL;
const unsigned long kResetIop = 0x42170UL;

// FIB: a 32-byte header (command at offset 4) and 480 bytes of data.
const std::size_t kFibSize = 512;
const std::size_t kFibCommand = 4;
const std::size_t kFibData = 32;

// The user SRB: function, channel, id, lun, timeout, flags, count,
// retry_limit, cdb_size (4 bytes each), 16 bytes of CDB, the
// scatter-gather count, then one entry (address low, high, byte count).
const std::size_t kSrbChannel = 4;
const std::size_t kSrbId = 8;
const std::size_t kSrbLun = 12;
const std::size_t kSrbFlags = 20;
const std::size_t kSrbCount = 24;
const std::size_t kSrbCdbSize = 32;
const std::size_t kSrbCdb = 36;
const std::size_t kSrbSgCount = 52;
const std::size_t kSrbSgAddressLow = 56;
const std::size_t kSrbSgAddressHigh = 60;
const std::size_t kSrbSgByteCount = 64;
const std::uint32_t kSrbWithData = 68;
const std::uint32_t kSrbWithoutData = 56;
const std::uint32_t kSrbDataIn = 0x40;
const std::uint32_t kSrbDataOut = 0x80;

// The SRB reply that follows it: status, srb_status, scsi_status,
// data_xfer_length, sense_data_size (4 bytes each), 30 bytes of sense.
const std::size_t kReplySize = 52;
const std::size_t kReplySrbStatus = 4;
const std::size_t kReplyScsiStatus = 8;
const std::size_t kReplyTransferLength = 12;
const std::size_t kReplySenseSize = 16;
const std::size_t kReplySense = 20;
const std::size_t kReplySenseRoom = 30;

const std::uint32_t kSrbSuccess = 0x01;
const std::uint32_t kSrbError = 0x04;
const std::uint32_t kSrbSelectionTimeout = 0x0A;

} // namespace Aacraid
} // namespace Sim

#endif
