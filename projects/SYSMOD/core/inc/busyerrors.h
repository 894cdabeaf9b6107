// Which errors of a device node mean that its device is busy for a moment,
// not gone: one table, asked by the open of a node (OpenDeviceNode), by the
// identity reads of a volume (storagevolumes.cpp) and by every driver
// request (SendIOCTL).
//
// | node                    | errno       | its open refused          | a request refused     | decided by (Linux 6.1, 6.12)                          |
// |-------------------------|-------------|---------------------------|-----------------------|-------------------------------------------------------|
// | every node              | EBUSY       | held by another program   | adapter busy          | sg_open (O_NONBLOCK while another holds O_EXCL);      |
// |                         |             |                           |                       | aac_cfg_ioctl/aac_fib_send, pqi_ioctl during an OFA   |
// | /dev/nvmeN              | EWOULDBLOCK | resetting                 | adapter busy          | nvme_dev_open: not live (a reset, an activation)      |
// | every other node        | EAGAIN      | not answering             | adapter busy          | _ctl_ioctl_main try-lock (/dev/mpt2ctl, /dev/mpt3ctl),|
// |                         |             |                           |                       | hpsa_ioctl's pass-through slots                       |
// | every node              | EIO         | not answering             | not busy              | a device failing for a moment                         |
// | every node              | ETIMEDOUT   | not answering             | not busy              |                                                       |
// | every node              | EINTR       | not answering             | not busy              |                                                       |
// | every node              | ENXIO       | not answering             | not busy              | sd_open, sg_open: the device offline (its error       |
// | every node              | ENODEV      | not answering             | not busy              | handling gave up on it) or being taken away           |
//
// Any other error is "not busy": the node is missing or refuses for good.
// EAGAIN and EWOULDBLOCK are one number on Linux: the first row of the
// node's kind decides. A request refused as busy is retried for a bounded
// time (SendIOCTL), an open refused as resetting is waited for
// (busynodes.h); a node held or not answering is not read this look.
#ifndef VORN_SYSMOD_BUSYERRORS_H
#define VORN_SYSMOD_BUSYERRORS_H

#include <string>
#include <vector>

namespace Core {
namespace SysMod {
namespace BusyErrors {

enum Meaning
{
    NOT_BUSY,
    HELD,            // another program holds the node
    RESETTING,       // the NVMe controller is not live
    ADAPTER_BUSY,    // the adapter is busy with another request
    NOT_ANSWERING,   // the device does not answer for a moment
};

enum NodeKind
{
    EVERY_NODE,
    NVME_CONTROLLER,  // /dev/nvmeN
    OTHER_NODE,       // every node but an NVMe controller's
};

struct Row
{
    NodeKind kind;
    int error;
    Meaning open;
    Meaning request;
};

// The table, in the order it is asked.
const std::vector<Row>& Rows();

// The kind of the node at `path`.
NodeKind KindOf(const std::string& path);

// What the refusal of `path`'s open with `error` means.
Meaning OfOpen(const std::string& path, unsigned int error);
// What the refusal of a request with `error` means. Every node kind
// answers a request alike.
Meaning OfRequest(unsigned int error);

}  // namespace BusyErrors
}  // namespace SysMod
}  // namespace Core

#endif
