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
#include "samedrive.h"
#include "scsicommand.h"

#include <map>
#include <string>

namespace Operations {
namespace DriveFlash {

// The client's arguments by name (decimal texts).
typedef std::map<std::string, std::string> Arguments;

// A download whose single commands are longer than the drive's driver and
// host carry in one command (`limit`, 0 unknown) is refused before
// anything is sent: the kernel would refuse the first such command, after
// the earlier pieces had gone. `whole`: the image goes in one command
// (else in pieces of `transfer` bytes). True with `problem` filled (the
// argument `blame`, and a text naming the limit and the segmented form
// that fits) when refused.
bool LongerThanHostCarries(unsigned int size, unsigned int transfer, bool whole, bool ata, unsigned int limit,
                           const char* blame, Core::OperationReturn& problem);

// The piece size of a segmented download: `transfer`, or, when one command
// of that size is longer than the drive's driver and host carry (`limit`, 0
// unknown), the largest power of two that fits (a multiple of any offset
// boundary no larger). A limit below 512 bytes leaves `transfer` (and the
// download is refused).
unsigned int PieceThatFits(unsigned int transfer, unsigned int limit);

// What a drive says about the pieces of a download with offsets.
struct PieceRules
{
    unsigned int boundary = 1; // offsets are multiples of it (bytes); 0: no offset but 0
    unsigned int minimum = 0;  // bytes in each piece but the last (0: not given)
    unsigned int maximum = 0;  // bytes in each piece (0: not given)
};
// WRITE BUFFER: the offset boundary of READ BUFFER mode 03h (FFh: no
// offsets); none when the drive does not answer.
PieceRules WriteBufferRules(SCSIDevice& device);
// ATA DOWNLOAD MICROCODE: IDENTIFY words 234/235 (through VPD page 89h),
// where set.
PieceRules DownloadMicrocodeRules(SCSIDevice& device);
// Chooses the piece size within the host's `limit` and the drive's rules
// (`transfer` in, the piece out). False with `problem` filled (the argument
// `blame`, and a text saying why) when no piece fits: nothing is sent.
bool ChoosePiece(unsigned int& transfer, unsigned int size, unsigned int limit, const PieceRules& rules,
                 const char* blame, Core::OperationReturn& problem);

// The SCSI path. `nvmeProtocol`: the drive speaks NVMe behind an array
// controller (default mode 7 in place of EFh). `sameDrive` is asked before
// the activation that follows a download of mode EFh (or ATA subcommand EFh).
Core::OperationReturn FlashScsiDrive(SCSIDevice& device, const Arguments& arguments, bool nvmeProtocol,
                                     const BeforeActivation& sameDrive = BeforeActivation());

// The NVMe path. `activationWithoutResetRefused`: the drive says it cannot
// activate without a reset. `sameDrive` is asked before the commit.
Core::OperationReturn FlashNvmeDrive(NVMEDevice& device, const Arguments& arguments,
                                     bool activationWithoutResetRefused,
                                     const BeforeActivation& sameDrive = BeforeActivation());

} // namespace DriveFlash
} // namespace Operations

#endif
