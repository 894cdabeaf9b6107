// What the kernel decides about an ioctl before the driver behind a node
// sees it: the open mode of the descriptor and the capabilities of the
// caller, per node kind. One table (simkernelgate.cpp) holds every rule,
// each row naming the kernel function that applies it (Linux 6.1 and 6.12
// agree on all of them). Every simulated node passes each ioctl through
// Gate() first, so a rule holds for every ioctl and node kind it covers in
// the kernel, not for the one request a test happened to send.
//
// Rules that depend on the command inside a request (the CDB of an SG_IO,
// scsi_cmd_allowed) stay with the decoder of that request (simsgio.cpp).
#ifndef VORN_SIM_SIMKERNELGATE_H
#define VORN_SIM_SIMKERNELGATE_H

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

enum class Access {
    ANY,          // any open mode
    READ_WRITE,   // O_RDWR, else EPERM
    NEVER,        // not the node's request: ENOTTY
};

enum class Capability {
    NONE,
    SYS_RAWIO,    // CAP_SYS_RAWIO, else EPERM
};

struct GateRow
{
    NodeKind kind;
    // The request, or 0 for every request of `kind` no other row names.
    unsigned long request;
    Access access;
    Capability capability;
    const char* decidedBy;   // the kernel function that applies the rule
};

// The table, for tests and documentation.
const GateRow* GateRows(std::size_t& count);

// The row that decides `request` on a node of `kind`.
const GateRow& GateRowFor(NodeKind kind, unsigned long request);

// 0 when the kernel hands the request on to the node's driver, else the
// errno it answers with. `openFlags` are the descriptor's open flags (-1:
// unknown, taken as O_RDWR).
int Gate(NodeKind kind, unsigned long request, int openFlags);

} // namespace Sim

#endif
