#include "simmpt3ctlnode.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace Sim {

int Mpt3CtlNode::Handle(unsigned long /*request*/, void* argument)
{
    if (!argument)
        return Fail(EFAULT);
    std::uint32_t adapter = 0;
    std::memcpy(&adapter, argument, sizeof adapter);
    if (!m_adapters.count(adapter))
        return Fail(ENODEV);
    return Fail(ENOTTY);
}

} // namespace Sim
