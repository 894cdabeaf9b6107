#include "simkernelgate.h"

#include "simsgio.h"

#include <atomic>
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
// NVME_IOCTL_ADMIN_CMD, _IOWR('N', 0x41, struct nvme_passthru_cmd of 72 bytes).
const unsigned long kNvmeAdminCommand = 0xC0484E41UL;
// FSACTL_SEND_RAW_SRB, CTL_CODE(2067, METHOD_BUFFERED).
const unsigned long kAacSendRawSrb = 0x4204CUL;

std::atomic<bool> s_sysAdmin(true);

const GateRow kRows[] = {
    // An open while another program holds the node with O_EXCL. sg_open
    // (drivers/scsi/sg.c) answers EBUSY at once with O_NONBLOCK and
    // otherwise waits in open_wait until the holder closes, with no limit;
    // the other nodes know no exclusive hold of a character node, and a
    // block node's exclusive claim (bd_prepare_to_claim) keeps out only
    // other O_EXCL opens.
    {NodeKind::SCSI_GENERIC, SIM_OPEN_HELD, Access::HOLD_WAITS, Capability::NONE, "sg_open, open_wait (drivers/scsi/sg.c)"},
    {NodeKind::BSG, SIM_OPEN_HELD, Access::ANY, Capability::NONE, "bsg_open (block/bsg.c): no exclusive hold"},
    {NodeKind::SCSI_BLOCK, SIM_OPEN_HELD, Access::ANY, Capability::NONE,
     "blkdev_open, bdev_open (block/fops.c, block/bdev.c): the claim refuses only O_EXCL opens"},
    {NodeKind::NVME_CONTROLLER, SIM_OPEN_HELD, Access::ANY, Capability::NONE,
     "nvme_dev_open (drivers/nvme/host/core.c): no exclusive hold"},
    {NodeKind::NVME_NAMESPACE, SIM_OPEN_HELD, Access::ANY, Capability::NONE,
     "blkdev_open, bdev_open: the claim refuses only O_EXCL opens"},
    {NodeKind::AACRAID_CONTROL, SIM_OPEN_HELD, Access::ANY, Capability::NONE,
     "aac_cfg_open (drivers/scsi/aacraid/linit.c): no exclusive hold"},
    {NodeKind::ADAPTER_CONTROL, SIM_OPEN_HELD, Access::ANY, Capability::NONE, "misc_open: no exclusive hold"},

    // An open while the device is not live. nvme_dev_open
    // (drivers/nvme/host/core.c, 6.1 and 6.12) refuses the controller's
    // node with EWOULDBLOCK in every state but LIVE: while a reset runs
    // (reset_controller, error recovery) and while a firmware activation
    // holds the controller in RESETTING (NVME_AER_NOTICE_FW_ACT_STARTING,
    // nvme_fw_act_work). A namespace's block node opens (nvme_ns_open looks
    // at no controller state); its commands then meet the reset.
    {NodeKind::NVME_CONTROLLER, SIM_OPEN_NOT_LIVE, Access::LIVE_ONLY, Capability::NONE,
     "nvme_dev_open (drivers/nvme/host/core.c): EWOULDBLOCK unless NVME_CTRL_LIVE"},
    {NodeKind::NVME_NAMESPACE, SIM_OPEN_NOT_LIVE, Access::ANY, Capability::NONE,
     "nvme_open, nvme_ns_open (drivers/nvme/host/core.c): no controller state"},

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

    // NVMe, 6.1: every request asks for CAP_SYS_ADMIN (EACCES), whatever
    // the command. 6.12: a command (nvme_user_cmd) is judged by
    // nvme_cmd_allowed, by its opcode, CNS and feature identifier, in the
    // decoder (simnvmenode.cpp): root may send any command but the Set
    // Features the driver keeps for itself, a process without
    // CAP_SYS_ADMIN only some Identify; resets and rescans still ask for
    // CAP_SYS_ADMIN.
    {NodeKind::NVME_CONTROLLER, 0, Access::ANY, Capability::SYS_ADMIN,
     "nvme_dev_ioctl, nvme_user_cmd (drivers/nvme/host/ioctl.c)", EACCES, Series::ONLY_6_1},
    {NodeKind::NVME_NAMESPACE, 0, Access::ANY, Capability::SYS_ADMIN,
     "nvme_ioctl, nvme_ns_ioctl, nvme_user_cmd (drivers/nvme/host/ioctl.c)", EACCES, Series::ONLY_6_1},
    {NodeKind::NVME_CONTROLLER, kNvmeAdminCommand, Access::ANY, Capability::NONE,
     "nvme_user_cmd, nvme_cmd_allowed (drivers/nvme/host/ioctl.c): per command", EACCES, Series::ONLY_6_12},
    {NodeKind::NVME_NAMESPACE, kNvmeAdminCommand, Access::ANY, Capability::NONE,
     "nvme_user_cmd, nvme_cmd_allowed (drivers/nvme/host/ioctl.c): per command", EACCES, Series::ONLY_6_12},
    {NodeKind::NVME_CONTROLLER, 0, Access::ANY, Capability::SYS_ADMIN,
     "nvme_dev_ioctl (drivers/nvme/host/ioctl.c): resets and rescans", EACCES, Series::ONLY_6_12},
    {NodeKind::NVME_NAMESPACE, 0, Access::ANY, Capability::SYS_ADMIN,
     "nvme_ns_ioctl (drivers/nvme/host/ioctl.c): resets and rescans", EACCES, Series::ONLY_6_12},

    // aacraid's control node: every request asks for CAP_SYS_RAWIO
    // (aac_cfg_ioctl), the raw SRB CAP_SYS_ADMIN as well.
    {NodeKind::AACRAID_CONTROL, kAacSendRawSrb, Access::ANY, Capability::SYS_RAWIO_THEN_SYS_ADMIN,
     "aac_cfg_ioctl (drivers/scsi/aacraid/linit.c: CAP_SYS_RAWIO), aac_send_raw_srb "
     "(drivers/scsi/aacraid/commctrl.c: CAP_SYS_ADMIN)"},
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

namespace {

bool OnSeries(const GateRow& row, bool series612)
{
    return row.series == Series::BOTH || (row.series == Series::ONLY_6_12) == series612;
}

} // namespace

const GateRow& GateRowFor(NodeKind kind, unsigned long request, bool series612)
{
    const GateRow* fallback = nullptr;
    for (const GateRow& row : kRows) {
        if (row.kind != kind || !OnSeries(row, series612))
            continue;
        if (row.request == request && request != 0)
            return row;
        if (row.request == 0 && fallback == nullptr)
            fallback = &row;
    }
    // Every kind has its catch-all row on each series.
    return *fallback;
}

int Gate(NodeKind kind, unsigned long request, int openFlags, bool series612)
{
    const GateRow& row = GateRowFor(kind, request, series612);
    const bool readWrite = openFlags < 0 || (openFlags & O_ACCMODE) == O_RDWR;
    switch (row.access) {
    case Access::NEVER:
        return ENOTTY;
    case Access::READ_WRITE:
        if (!readWrite)
            return EPERM;
        break;
    case Access::ANY:
    case Access::HOLD_WAITS:
    case Access::LIVE_ONLY:
        break;
    }
    switch (row.capability) {
    case Capability::NONE:
        break;
    case Capability::SYS_RAWIO:
        if (!HoldsRawIo())
            return row.refusal;
        break;
    case Capability::SYS_RAWIO_THEN_SYS_ADMIN:
        if (!HoldsRawIo())
            return EPERM;
        if (!HoldsSysAdmin())
            return row.refusal;
        break;
    case Capability::SYS_ADMIN:
        if (!HoldsSysAdmin())
            return row.refusal;
        break;
    }
    return 0;
}

int GateHeldOpen(NodeKind kind, int openFlags)
{
    const GateRow& row = GateRowFor(kind, SIM_OPEN_HELD);
    if (row.access != Access::HOLD_WAITS)
        return 0;
    return (openFlags & O_NONBLOCK) != 0 ? EBUSY : OPEN_WAITS;
}

int GateNotLiveOpen(NodeKind kind)
{
    const GateRow& row = GateRowFor(kind, SIM_OPEN_NOT_LIVE);
    return row.request == SIM_OPEN_NOT_LIVE && row.access == Access::LIVE_ONLY ? EWOULDBLOCK : 0;
}

bool HoldsSysAdmin()
{
    return s_sysAdmin.load();
}

void SetSysAdmin(bool held)
{
    s_sysAdmin.store(held);
}

} // namespace Sim
