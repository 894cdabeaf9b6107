/*
 * Runs an ioctl on a simulated device under the node's lock: record it, refuse it if the device is
 * gone or Gate objects, apply an injected fault, then pass it to Handle.
 */
#include "simdevicenode.h"

#include <cerrno>

namespace Sim {

DeviceNode::~DeviceNode() = default;

int DeviceNode::Fail(int error)
{
    errno = error;
    return -1;
}

int DeviceNode::Ioctl(unsigned long request, void* argument, int openFlags)
{
    std::lock_guard<std::mutex> hold(m_lock);
    CommandRecord record;
    record.route = "ioctl";
    record.request = request;
    m_log.push_back(record);
    if (m_vanished)
        return Fail(ENODEV);
    if (int refused = Gate(Kind(), request, openFlags, series612))
        return Fail(refused);
    Fault fault;
    if (m_faults.Take({Fault::VANISH}, fault)) {
        // Stays set, so later calls fail with ENODEV before reaching Gate.
        m_vanished = true;
        return Fail(ENODEV);
    }
    if (m_faults.Take({Fault::ERRNO}, fault))
        return Fail(fault.error);
    m_callOpenFlags = openFlags;
    return Handle(request, argument);
}

} // namespace Sim
