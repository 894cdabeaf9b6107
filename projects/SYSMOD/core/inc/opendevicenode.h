// The device node of one handle, opened for one command and closed when the
// object goes out of scope. A node that cannot be opened is no exception:
// isOpen() is false and m_lastError holds the open error.
//
// How a node is opened follows what its kernel driver asks of the
// descriptor for every request sent on it, and what udev watches:
//
// | node                           | requests sent                              | decided by (Linux 6.1, 6.12)                   | open                 |
// |--------------------------------|--------------------------------------------|------------------------------------------------|----------------------|
// | /dev/sgN (character)           | SG_IO                                      | sg_ioctl_common, sg_new_write, scsi_cmd_allowed | O_RDWR|O_NONBLOCK    |
// |                                | CCISS_PASSTHRU, CCISS_BIG_PASSTHRU,        | sg_ioctl_common default case: EPERM unless     | O_RDWR|O_NONBLOCK    |
// |                                | CCISS_REGNEWD, CCISS_GETPCIINFO,           | O_RDWR; then scsi_ioctl, hpsa_ioctl/pqi_ioctl  |                      |
// |                                | CCISS_GETDRIVVER, CSMI                     | (CAP_SYS_RAWIO for pass-through)               |                      |
// | /dev/bsg/H:C:T:L (character)   | SG_IO v4                                   | bsg_ioctl, scsi_bsg_sg_io_fn, scsi_cmd_allowed | O_RDWR|O_NONBLOCK    |
// | /dev/nvmeN (character)         | NVME_IOCTL_ADMIN_CMD                       | nvme_dev_ioctl, nvme_user_cmd (CAP_SYS_ADMIN)  | O_RDWR|O_NONBLOCK    |
// | /dev/aacN, /dev/mpt2ctl ...    | FSACTL_*, CSMI                             | aac_cfg_ioctl (CAP_SYS_RAWIO), the adapter's   | O_RDWR|O_NONBLOCK    |
// | (character)                    |                                            | misc ioctl; no open-mode check; _ctl_ioctl_main|                      |
// |                                |                                            | (mpt3sas_ctl.c): O_NONBLOCK takes the adapter's|                      |
// |                                |                                            | lock with a try-lock (EAGAIN while held)       |                      |
// | /dev/sdX, /dev/cciss/cXdY      | SG_IO, CCISS_*, HDIO_GET_IDENTITY,         | blkdev_ioctl, sd_ioctl, scsi_ioctl (no         | read-only unless the |
// | (block)                        | HDIO_GETGEO, BLKSSZGET, BLKPBSZGET,        | open-mode check for root), the host's ioctl    | command sends data   |
// |                                | CCISS_GETLUNINFO                           |                                                | or none              |
// | /dev/nvmeNnM (block)           | NVME_IOCTL_ADMIN_CMD                       | nvme_ioctl, nvme_user_cmd (CAP_SYS_ADMIN)      | as /dev/sdX          |
//
// So a character node is always opened O_RDWR: sg refuses every request
// it does not answer itself (the controllers' pass-throughs among them) on
// a descriptor opened otherwise, and udev watches no character node. It is
// opened O_NONBLOCK as well: sg_open would otherwise wait, without limit,
// while another program holds the node with O_EXCL; with it the open fails
// at once with EBUSY (a node "held by another program", its device not read
// this look). SG_IO still waits for its command. The
// flag does change one request the product sends: the SAS adapters'
// control nodes (/dev/mpt2ctl, /dev/mpt3ctl; _ctl_ioctl_main, 6.1 and
// 6.12) take the adapter's control lock with a try-lock for a descriptor
// opened O_NONBLOCK and answer EAGAIN while another request (another
// program's) holds it, where a blocking request would wait. SendIOCTL
// retries EAGAIN for a bounded time (sendioctl.h); a request the adapter
// still refuses then fails with EAGAIN, nothing sent, which the client
// reports as the adapter busy. An NVMe controller's node refuses its open
// with EWOULDBLOCK while the controller is not live (a reset, a firmware
// activation): the open is tried again for a bounded time, then the node
// is "resetting" (busynodes.h). A
// block node is opened read-only (O_RDONLY|O_NONBLOCK) for a command that
// only reads: udev watches block nodes, and the close of a read-write open
// makes it read the disk again.
#ifndef VORN_SYSMOD_OPENDEVICENODE_H
#define VORN_SYSMOD_OPENDEVICENODE_H

#include "busynodes.h"
#include "devicehandle.h"

#include <string>

namespace Core {
namespace SysMod {

class OpenDeviceNode
{
public:
    // The node of a parsed handle (field deviceNode). readOnly: the command
    // only reads; a block node then opens with O_RDONLY|O_NONBLOCK. A
    // character node opens with O_RDWR|O_NONBLOCK, every other open with
    // O_RDWR. A handle without a node opens nothing (m_lastError ENXIO:
    // not reachable this look).
    OpenDeviceNode(std::string (&table)[DEVICE_PROPERTY_COUNT], bool readOnly);
    // A node by path: a block node read-only opens with O_RDONLY, never
    // O_NONBLOCK; a character node with O_RDWR|O_NONBLOCK; every other open
    // is O_RDWR.
    OpenDeviceNode(const std::string& path, bool readOnly);

    // The open flags for `path` (above): O_RDWR|O_NONBLOCK for a character
    // node, O_RDWR for a command that writes, else `readOnlyFlags`.
    static int OpenFlags(const std::string& path, bool readOnly, int readOnlyFlags);
    ~OpenDeviceNode();

    OpenDeviceNode(const OpenDeviceNode&) = delete;
    OpenDeviceNode& operator=(const OpenDeviceNode&) = delete;

    bool isOpen() const { return m_fd != -1; }

    // What an open of `path` finds, without sending anything: the node's
    // state after the same wait for a reset (the node is closed again).
    static NodeState Probe(const std::string& path);

    // The handle's node of CSMI controller `number` on the control node
    // `path` ("/dev/mpt2ctl:CSMIDEVID:0"), which opens as `path` and sends
    // to that controller.
    static std::string CsmiControllerNode(const std::string& path, int number);

    unsigned int m_lastError;      // errno of a failed open, else 0
    int m_fd;                      // -1 when not open
    NodeState m_state;             // what the open found (busynodes.h)
    bool m_isBsg;                  // the path names a /dev/bsg node
    std::string m_path;            // the node's path (without a CSMI marker)
    std::string m_baseId;          // handle's baseId (empty when opened by path)
    std::string m_protocol;        // handle's protocol text (empty when opened by path)
    int m_csmiControllerNumber;    // from a ":CSMIDEVID:" path, else -1

private:
    void Open(std::string path, bool readOnly, int readOnlyFlags);
    // Opens `path` with `flags`, waiting out a reset (busynodes.h); notes
    // a busy node, or that it is not. -1 with `state` and `error` when the
    // open fails.
    static int OpenWaiting(const std::string& path, int flags, NodeState& state, unsigned int& error);
};

} // namespace SysMod
} // namespace Core

#endif
