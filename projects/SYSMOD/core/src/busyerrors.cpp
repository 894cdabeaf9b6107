/*
 * Translates an errno value from opening a device node, or from a request on it, into what it says
 * about the node being busy. One table serves both: opening looks up node kind and error together,
 * a request the error alone. Errors without a row mean not busy.
 */
#include "busyerrors.h"

#include "busynodes.h"

#include <cerrno>

namespace Core {
namespace SysMod {
namespace BusyErrors {

namespace {

bool Covers(NodeKind row, NodeKind node)
{
    return row == EVERY_NODE || row == node;
}

// The returned pointer stays valid because the table is a static built once, on the first call to
// Rows().
const Row* Find(NodeKind kind, unsigned int error)
{
    for (const Row& row : Rows())
        if (Covers(row.kind, kind) && static_cast<unsigned int>(row.error) == error)
            return &row;
    return nullptr;
}

}  // namespace

const std::vector<Row>& Rows()
{
    // On Linux EWOULDBLOCK equals EAGAIN, so the node kind separates those two rows: the same
    // error means resetting for an NVMe controller and not answering for another node.
    static const std::vector<Row> rows = {
        {EVERY_NODE, EBUSY, HELD, ADAPTER_BUSY},
        {NVME_CONTROLLER, EWOULDBLOCK, RESETTING, ADAPTER_BUSY},
        {OTHER_NODE, EAGAIN, NOT_ANSWERING, ADAPTER_BUSY},
        {EVERY_NODE, EIO, NOT_ANSWERING, NOT_BUSY},
        {EVERY_NODE, ETIMEDOUT, NOT_ANSWERING, NOT_BUSY},
        {EVERY_NODE, EINTR, NOT_ANSWERING, NOT_BUSY},
        {EVERY_NODE, ENXIO, NOT_ANSWERING, NOT_BUSY},
        {EVERY_NODE, ENODEV, NOT_ANSWERING, NOT_BUSY},
    };
    return rows;
}

NodeKind KindOf(const std::string& path)
{
    return BusyNodes::RefusedWhileResetting(path) ? NVME_CONTROLLER : OTHER_NODE;
}

Meaning OfOpen(const std::string& path, unsigned int error)
{
    const Row* row = Find(KindOf(path), error);
    return row ? row->open : NOT_BUSY;
}

Meaning OfRequest(unsigned int error)
{
    // The request column is the same for every kind whose rows name the
    // error: the first row of any kind decides.
    for (const Row& row : Rows())
        if (static_cast<unsigned int>(row.error) == error)
            return row.request;
    return NOT_BUSY;
}

}  // namespace BusyErrors
}  // namespace SysMod
}  // namespace Core
