#include "simkernelgate.h"

#include "simsgio.h"

#include <cerrno>
#include <fcntl.h>

namespace Sim {

namespace {

// Request numbers as the kernel's uapi defines them, written out here so
// the table reads on its own.
const unsigned long kSgSetTimeout = 0x2201, kSgGetTimeout = 0x2202, kSgEmulatedHost = 0x2203,
                    kSgGetTransform = 0x2205, kSgGetCommandQ = 0x2270, kSgSetCommandQ = 0x2271,
                    kSgGetReservedSize = 0x2272, kSgSetReservedSize = 0x2275, kSgGetScsiId = 0x2276,
                    kSgSetForceLowDma = 0x2279, kSgGetLowDma = 0x227A, kSgSetForcePackId = 0x227B,
                    kSgGetPackId = 0x227C, kSgGetNumWaiting = 0x227D, kSgSetDebug = 0x227E,
                    kSgGetSgTablesize = 0x227F, kSgGetVersionNum = 0x2282, kSgNextCmdLen = 0x2283,
                    kSgScsiReset = 0x2284, kSgGetRequestTable = 0x2286, kSgSetKeepOrphan = 0x2287,
                    kSgGetKeepOrphan = 0x2288, kSgGetAccessCount = 0x2289;
const unsigned long kScsiIoctlSendCommand = 1, kScsiIoctlProbeHost = 0x5385, kScsiIoctlGetIdLun = 0x5382,
                    kScsiIoctlGetBusNumber = 0x5386;
const unsigned long kBlkSectGet = 0x1267, kBlkTraceStart = 0x1274, kBlkTraceStop = 0x1275,
                    kBlkTraceTeardown = 0x1276;
// BLKTRACESETUP is _IOWR(0x12, 115, struct blk_user_trace_setup), 72 bytes.
const unsigned long kBlkTraceSetup = 0xC0481273UL;

const char kSgCommon[] = "sg_ioctl_common (drivers/scsi/sg.c): its own request, any open mode";
const char kSgDefault[] = "sg_ioctl_common (drivers/scsi/sg.c), default case: \"don't know so take safe approach\", "
                          "EPERM unless opened O_RDWR; then scsi_ioctl and the host's ioctl";
const char kBsgOwn[] = "bsg_ioctl (block/bsg.c): its own request, any open mode";

const GateRow kRows[] = {
    // SCSI generic nodes. SG_IO's CDB is then checked by sg_allow_access
    // (scsi_cmd_allowed) on a descriptor not opened O_RDWR.
    {NodeKind::SCSI_GENERIC, SIM_SG_IO, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kSgSetTimeout, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kSgGetTimeout, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kSgEmulatedHost, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kSgGetTransform, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kSgGetCommandQ, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kSgSetCommandQ, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kSgGetReservedSize, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kSgSetReservedSize, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kSgGetScsiId, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kSgSetForceLowDma, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kSgGetLowDma, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kSgSetForcePackId, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kSgGetPackId, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kSgGetNumWaiting, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kSgSetDebug, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kSgGetSgTablesize, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kSgGetVersionNum, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kSgNextCmdLen, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kSgScsiReset, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kSgGetRequestTable, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kSgSetKeepOrphan, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kSgGetKeepOrphan, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kSgGetAccessCount, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kScsiIoctlSendCommand, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kScsiIoctlGetIdLun, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kScsiIoctlGetBusNumber, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kScsiIoctlProbeHost, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kBlkSectGet, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kBlkTraceSetup, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kBlkTraceStart, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kBlkTraceStop, Access::ANY, Capability::NONE, kSgCommon},
    {NodeKind::SCSI_GENERIC, kBlkTraceTeardown, Access::ANY, Capability::NONE, kSgCommon},
    // Everything else (the CISS pass-throughs, CCISS_REGNEWD, CCISS_GETPCIINFO,
    // CCISS_GETDRIVVER, HDIO_GET_IDENTITY, CSMI ...) reaches the host driver
    // only from a read-write descriptor.
    {NodeKind::SCSI_GENERIC, 0, Access::READ_WRITE, Capability::NONE, kSgDefault},

    // bsg nodes answer their own requests and nothing else: the host's
    // ioctl is never reached through them.
    {NodeKind::BSG, SIM_SG_IO, Access::ANY, Capability::NONE, kBsgOwn},
    {NodeKind::BSG, kSgGetCommandQ, Access::ANY, Capability::NONE, kBsgOwn},
    {NodeKind::BSG, kSgSetCommandQ, Access::ANY, Capability::NONE, kBsgOwn},
    {NodeKind::BSG, kSgGetVersionNum, Access::ANY, Capability::NONE, kBsgOwn},
    {NodeKind::BSG, kScsiIoctlGetIdLun, Access::ANY, Capability::NONE, kBsgOwn},
    {NodeKind::BSG, kScsiIoctlGetBusNumber, Access::ANY, Capability::NONE, kBsgOwn},
    {NodeKind::BSG, kSgSetTimeout, Access::ANY, Capability::NONE, kBsgOwn},
    {NodeKind::BSG, kSgGetTimeout, Access::ANY, Capability::NONE, kBsgOwn},
    {NodeKind::BSG, kSgGetReservedSize, Access::ANY, Capability::NONE, kBsgOwn},
    {NodeKind::BSG, kSgSetReservedSize, Access::ANY, Capability::NONE, kBsgOwn},
    {NodeKind::BSG, kSgEmulatedHost, Access::ANY, Capability::NONE, kBsgOwn},
    {NodeKind::BSG, 0, Access::NEVER, Capability::NONE, "bsg_ioctl (block/bsg.c), default case: ENOTTY"},

    // Disk block nodes: the block layer's requests (blkdev_ioctl), then
    // sd_ioctl, which hands the rest to scsi_ioctl and the host's ioctl
    // whatever the open mode. SG_IO's CDB is checked by scsi_cmd_allowed
    // with the descriptor's mode.
    {NodeKind::SCSI_BLOCK, 0, Access::ANY, Capability::NONE,
     "blkdev_ioctl (block/ioctl.c), sd_ioctl (drivers/scsi/sd.c), scsi_ioctl (drivers/scsi/scsi_ioctl.c)"},

    // NVMe: nvme_user_cmd asks for CAP_SYS_ADMIN, which a root process holds
    // (6.12's nvme_cmd_allowed lets CAP_SYS_ADMIN send any command from any
    // open mode).
    {NodeKind::NVME_CONTROLLER, 0, Access::ANY, Capability::NONE,
     "nvme_dev_ioctl, nvme_ctrl_ioctl, nvme_user_cmd (drivers/nvme/host/ioctl.c)"},
    {NodeKind::NVME_NAMESPACE, 0, Access::ANY, Capability::NONE,
     "nvme_ioctl, nvme_ns_ioctl, nvme_user_cmd (drivers/nvme/host/ioctl.c)"},

    // aacraid's control node: every request asks for CAP_SYS_RAWIO.
    {NodeKind::AACRAID_CONTROL, 0, Access::ANY, Capability::SYS_RAWIO,
     "aac_cfg_ioctl (drivers/scsi/aacraid/linit.c)"},

    // The adapters' misc control nodes check no open mode.
    {NodeKind::ADAPTER_CONTROL, 0, Access::ANY, Capability::NONE, "the adapter driver's misc-device ioctl"},
};

} // namespace

const GateRow* GateRows(std::size_t& count)
{
    count = sizeof kRows / sizeof kRows[0];
    return kRows;
}

const GateRow& GateRowFor(NodeKind kind, unsigned long request)
{
    const GateRow* fallback = nullptr;
    for (const GateRow& row : kRows) {
        if (row.kind != kind)
            continue;
        if (row.request == request && request != 0)
            return row;
        if (row.request == 0)
            fallback = &row;
    }
    // Every kind has its catch-all row.
    return *fallback;
}

int Gate(NodeKind kind, unsigned long request, int openFlags)
{
    const GateRow& row = GateRowFor(kind, request);
    const bool readWrite = openFlags < 0 || (openFlags & O_ACCMODE) == O_RDWR;
    switch (row.access) {
    case Access::NEVER:
        return ENOTTY;
    case Access::READ_WRITE:
        if (!readWrite)
            return EPERM;
        break;
    case Access::ANY:
        break;
    }
    if (row.capability == Capability::SYS_RAWIO && !HoldsRawIo())
        return EPERM;
    return 0;
}

} // namespace Sim
