// Requests to controllers driven by the aacraid driver, on their /dev/aac
// node: firmware information blocks and raw SCSI request blocks.
#ifndef VORN_SYSMOD_AACRAIDTRANSPORT_H
#define VORN_SYSMOD_AACRAIDTRANSPORT_H

#include "aacraidstructures.h"
#include "opendevicenode.h"
#include "sysmodrequests.h"

namespace Core {
namespace SysMod {

// Hands `fib` (at least 512 bytes) to the firmware; on true it holds the
// answer. `error` receives the operating-system error.
bool SendFIB2(OpenDeviceNode& node, _FIB2* fib, unsigned int& error);

// One SCSI command to bus/target/lun behind the adapter as a raw SRB. True
// when the driver completed the request; the caller judges `scsiStatus`.
// A failing `srbStatus` with SCSI status 0 (the adapter never completed the
// command on the device) makes the result false with `error` EIO; the
// statuses and sense are still handed back. When a sense buffer is given,
// `senseLengthOut` receives the number of sense bytes stored. `error`
// receives the operating-system error (EINVAL for a request that cannot be
// expressed, nothing sent).
bool SendARCSCSIPassthrough(OpenDeviceNode& node, unsigned char bus, unsigned char target, unsigned char lun,
                            unsigned int cdbLength, unsigned char* cdb, unsigned int& transferredLength,
                            unsigned char* data, unsigned int dataLength,
                            Interface::SysMod::Command::EnTransferType transfer, unsigned int& senseLengthOut,
                            unsigned char* sense, unsigned int senseLength, unsigned char& scsiStatus,
                            unsigned char& srbStatus, unsigned int& error);

} // namespace SysMod
} // namespace Core

#endif
