/*
 * Routes a CSMI ioctl to the adapter whose controller number stands in the request header, once
 * the request range, pointer, adapter and control lock have been checked in that order.
 */
#include "simcsminode.h"

#include "simbytes.h"
#include "simcsmissp.h"
#include "simmpt3ctlnode.h"

#include <cerrno>

namespace Sim {

void CsmiNode::AddAdapter(unsigned int controllerNumber, std::shared_ptr<CsmiAdapter> adapter)
{
    m_adapters[controllerNumber] = std::move(adapter);
}

int CsmiNode::Handle(unsigned long request, void* argument)
{
    // The upper half alone is compared; Answer refuses unknown codes within the range.
    if ((request & 0xFFFF0000UL) != 0xCC770000UL)
        return Fail(ENOTTY);
    if (!argument)
        return Fail(EFAULT);
    auto it = m_adapters.find(Little32(static_cast<std::uint8_t*>(argument), Csmi::kController));
    if (it == m_adapters.end())
        return Fail(ENODEV);
    // The driver's control lock, as the in-tree driver's control node
    // takes it.
    if (int busy = ControlNodeLock(it->second->busyRequests, CallOpenFlags()))
        return Fail(busy);
    return it->second->Answer(static_cast<unsigned int>(request), argument);
}

} // namespace Sim
