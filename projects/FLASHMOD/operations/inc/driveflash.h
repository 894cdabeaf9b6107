// The perform steps of the drive firmware flash: the SCSI path (WRITE
// BUFFER, or ATA DOWNLOAD MICROCODE in ATA PASS-THROUGH) and the NVMe path
// (firmware image download, then firmware commit). The image is named by
// the buffer address and size arguments and is reached only through a
// registered client buffer; every size that would not fit the commands'
// fields is refused before anything is sent.
#ifndef VORN_FLASH_DRIVEFLASH_H
#define VORN_FLASH_DRIVEFLASH_H

#include "nvmecommand.h"
#include "operationreturn.h"
#include "scsicommand.h"

#include <map>
#include <string>

namespace Operations {
namespace DriveFlash {

// The client's arguments by name (decimal texts).
typedef std::map<std::string, std::string> Arguments;

// The SCSI path. `nvmeProtocol`: the drive speaks NVMe behind an array
// controller (default mode 7 in place of EFh).
Core::OperationReturn FlashScsiDrive(SCSIDevice& device, const Arguments& arguments, bool nvmeProtocol);

// The NVMe path. `activationWithoutResetRefused`: the drive says it cannot
// activate without a reset.
Core::OperationReturn FlashNvmeDrive(NVMEDevice& device, const Arguments& arguments,
                                     bool activationWithoutResetRefused);

} // namespace DriveFlash
} // namespace Operations

#endif
