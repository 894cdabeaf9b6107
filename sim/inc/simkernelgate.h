// What the kernel decides about an open or an ioctl before the driver
// behind a node sees it: the open mode of the descriptor, the capabilities
// of the caller and another program's exclusive hold, per node kind. One
// table (simkernelgate.cpp) holds every rule, each row naming the kernel
// function that applies it and the kernel series it holds on (Linux 6.1,
// 6.12 or both). Every simulated node passes each open and each ioctl
// through it first, so a rule holds for every ioctl and node kind it
// covers in the kernel, not for the one request a test happened to send.
//
// Rules that depend on the command inside a request (the CDB of an SG_IO,
// scsi_cmd_allowed; the NVMe command, nvme_cmd_allowed) stay with the
// decoder of that request (simsgio.cpp, simnvmenode.cpp).
#ifndef VORN_SIM_SIMKERNELGATE_H
#define VORN_SIM_SIMKERNELGATE_H

#include <cerrno>
#include <cstddef>

namespace Sim {

enum class NodeKind {
    SCSI_GENERIC,    // /dev/sgN (character, sg)
    BSG,             // /dev/bsg/H:C:T:L (character, bsg)
    SCSI_BLOCK,      // /dev/sdX, a logical drive's block node (block, sd)
    NVME_CONTROLLER, // /dev/nvmeN (character, nvme core)
    NVME_NAMESPACE,  // /dev/nvmeNnM (block, nvme core)
    AACRAID_CONTROL, // /dev/aacN (character, aacraid's aac_cfg)
    ADAPTER_CONTROL, // /dev/mpt2ctl, /dev/mpt3ctl and other adapters' misc nodes
};

// The table's request for an open of a node that another program holds
// exclusively (opened O_EXCL and not yet closed).
const unsigned long SIM_OPEN_HELD = ~0UL;
// ... and for an open of a node whose device is not live: an NVMe
// controller that is resetting (a reset asked for, a firmware activation).
const unsigned long SIM_OPEN_NOT_LIVE = ~0UL - 1;

enum class Access {
    ANY,          // any open mode (an open: opens whatever the hold)
    READ_WRITE,   // O_RDWR, else EPERM
    NEVER,        // not the node's request: ENOTTY
    HOLD_WAITS,   // an open: EBUSY with O_NONBLOCK, else it waits until the
                  // holder lets go (for ever, unless a signal comes)
    LIVE_ONLY,    // an open: EWOULDBLOCK while the device is not live
};

enum class Capability {
    NONE,
    SYS_RAWIO,    // CAP_SYS_RAWIO, else the row's refusal
    SYS_ADMIN,    // CAP_SYS_ADMIN, else the row's refusal
    SYS_RAWIO_THEN_SYS_ADMIN,   // CAP_SYS_RAWIO, else EPERM; then CAP_SYS_ADMIN,
                                // else the row's refusal
};

enum class Series {
    BOTH,
    ONLY_6_1,
    ONLY_6_12,
};

struct GateRow
{
    NodeKind kind;
    // The request, SIM_OPEN_HELD, SIM_OPEN_NOT_LIVE, or 0 for every request of `kind` no
    // other row names.
    unsigned long request;
    Access access;
    Capability capability;
    const char* decidedBy;   // the kernel function that applies the rule
    int refusal = EPERM;     // errno without the capability
    Series series = Series::BOTH;
};

// The table, for tests and documentation.
const GateRow* GateRows(std::size_t& count);

// The row that decides `request` on a node of `kind` under the kernel
// series (6.12 when `series612`).
const GateRow& GateRowFor(NodeKind kind, unsigned long request, bool series612 = false);

// 0 when the kernel hands the request on to the node's driver, else the
// errno it answers with. `openFlags` are the descriptor's open flags (-1:
// unknown, taken as O_RDWR).
int Gate(NodeKind kind, unsigned long request, int openFlags, bool series612 = false);

// What an open with `openFlags` of a node of `kind` that another program
// holds exclusively does: 0 it opens, EBUSY, or OPEN_WAITS.
const int OPEN_WAITS = -1;
int GateHeldOpen(NodeKind kind, int openFlags);

// What an open of a node of `kind` whose device is not live (resetting)
// does: 0 it opens, or EWOULDBLOCK.
int GateNotLiveOpen(NodeKind kind);

// Whether the process holds CAP_SYS_ADMIN as the simulated kernel sees it
// (root: yes; a test may drop it).
bool HoldsSysAdmin();
void SetSysAdmin(bool held);

} // namespace Sim

#endif
