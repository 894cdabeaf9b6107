/*
 * Control node whose requests end in an errno: the argument's first four bytes pick the adapter,
 * whose busy count then decides between EAGAIN and ENOTTY.
 */
#include "simmpt3ctlnode.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>

namespace Sim {

int ControlNodeLock(unsigned int& held, int openFlags)
{
    if (held == 0)
        return 0;
    // Each nonblocking try uses up one held request: SetBusy(2) gives EAGAIN twice and then lets
    // the third through.
    if (openFlags >= 0 && (openFlags & O_NONBLOCK) != 0) {
        --held;
        return EAGAIN;
    }
    // The request waited for the holder, which is done now.
    held = 0;
    return 0;
}

void Mpt3CtlNode::SetBusy(unsigned int requests)
{
    for (unsigned int adapter : m_adapters)
        m_busy[adapter] = requests;
}

int Mpt3CtlNode::Handle(unsigned long /*request*/, void* argument)
{
    if (!argument)
        return Fail(EFAULT);
    std::uint32_t adapter = 0;
    std::memcpy(&adapter, argument, sizeof adapter);
    if (!m_adapters.count(adapter))
        return Fail(ENODEV);
    if (int busy = ControlNodeLock(m_busy[adapter], CallOpenFlags()))
        return Fail(busy);
    return Fail(ENOTTY);
}

} // namespace Sim
