// SG_IO as the Linux SCSI generic and block SCSI generic drivers take it,
// for every simulated node that answers it.
#ifndef VORN_SIM_SIMSGIO_H
#define VORN_SIM_SIMSGIO_H

#include "simscsitarget.h"

#include <cstdint>

namespace Sim {

const unsigned long SIM_SG_IO = 0x2285UL;

// The node an SG_IO arrives on. Each follows its own driver's rules:
// GENERIC a SCSI generic node (sg_new_write), BLOCK a disk's block node
// (the SCSI layer's sg_io), BSG a block SCSI generic node (bsg_sg_io).
enum class SgNodeKind { GENERIC, BLOCK, BSG };

// Decode a version-3 (GENERIC, BLOCK) or version-4 (BSG) header, submit the
// command to `target` and write the answer back. `openFlags`: the flags the
// node was opened with (-1 unknown: read and write). Returns >= 0 or -1
// with errno.
int AnswerSgIo(void* argument, SgNodeKind kind, ScsiTarget& target, int openFlags = -1);

// The time-out in milliseconds the kernel gives a command whose header
// asks for `requested` milliseconds on a node of `kind`.
std::uint32_t KernelSgTimeout(SgNodeKind kind, std::uint32_t requested);

// SG_IO commands of this process that ended with DID_TIME_OUT because the
// device takes longer to answer than the command's time-out allowed.
std::uint64_t SgIoTimeOuts();

// Whether the process holds CAP_SYS_RAWIO as the simulated kernel sees it
// (held unless a test drops it). Without it the block and bsg nodes take
// only read-safe commands, and the controller drivers refuse pass-through.
bool HoldsRawIo();
void SetRawIo(bool held);

} // namespace Sim

#endif
