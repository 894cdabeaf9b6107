// The staged drive-firmware update image (DDFF): header, status block,
// request block, 40-byte instruction records and the firmware data, laid
// over the _DDFF_* and _DROVANEL_DDFF_* layouts. Every multi-byte field is
// little-endian; text fields carry no terminator.
#ifndef VORN_COMMANDMOD_DDFFIMAGE_H
#define VORN_COMMANDMOD_DDFFIMAGE_H

#include "bufferlayouts.h"

#include <cstddef>

namespace DDFF {

const VL_DWORD kSignature = 0x436C4272u;   // the bytes 72h 42h 6Ch 43h
const VL_DWORD kHeaderSize = sizeof(_DDFF_HEADER);
const VL_DWORD kStatusOffset = offsetof(_DROVANEL_DDFF_FIXED, DDFFStatus);
const VL_DWORD kStatusSize = sizeof(_DDFF_STATUS);
const VL_DWORD kRequestOffset = offsetof(_DROVANEL_DDFF_FIXED, DDFFRequest);
const VL_DWORD kRequestSize = sizeof(_DDFF_REQUEST);
const VL_DWORD kFixedSize = sizeof(_DROVANEL_DDFF_FIXED);
const VL_DWORD kInstructionSize = sizeof(_DDFF_CTRL_INST);
// The controller's deferred-update status reply: a status block and a
// request block, no header.
const VL_DWORD kStatusReplySize = sizeof(_SENSE_DEFERRED_UPDATE_STATUS);
// The image travels to the controller in units of this size.
const VL_DWORD kChunkSize = sizeof(_DROVANEL_DDFF_CHUNK);

const VL_BYTE kControllerTag = 0x43;   // 'C'
const VL_BYTE kScsiTag = 0x53;         // 'S'

// Request flags.
const VL_DWORD kFlagDeviceNewer = 0x02;
const VL_DWORD kFlagSameVersion = 0x04;
const VL_DWORD kFlagOption = 0x10;

// Controller actions of a controller instruction.
const VL_BYTE kActionSleep = 0x01;
const VL_BYTE kActionBusDeviceReset = 0x02;

static_assert(kHeaderSize == 48 && kStatusOffset == 48 && kStatusSize == 44 && kRequestOffset == 92 &&
                  kRequestSize == 112 && kFixedSize == 204 && kStatusReplySize == 156 && kChunkSize == 32768,
              "DDFF fixed part");
static_assert(sizeof(_DDFF_SCSI_INST) == kInstructionSize, "both instruction kinds are 40 bytes");
static_assert(offsetof(_SENSE_DEFERRED_UPDATE_STATUS, DDFFREquest) == kStatusSize, "status reply request block");
static_assert(offsetof(_DDFF_HEADER, dwCRC) + 4 == offsetof(_DDFF_HEADER, dwStatusOffset),
              "the header CRC covers the bytes after itself");

} // namespace DDFF

#endif
