// SG_IO as the Linux SCSI generic and block SCSI generic drivers take it,
// for every simulated node that answers it.
#ifndef VORN_SIM_SIMSGIO_H
#define VORN_SIM_SIMSGIO_H

#include "simscsitarget.h"

namespace Sim {

const unsigned long SIM_SG_IO = 0x2285UL;

// Decode a version-3 (`bsg` false) or version-4 header, submit the command
// to `target` and write the answer back. Returns >= 0 or -1 with errno.
int AnswerSgIo(void* argument, bool bsg, ScsiTarget& target);

} // namespace Sim

#endif
