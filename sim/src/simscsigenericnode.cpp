/*
 * Answers SG_IO for a shared SCSI target, as a bsg or generic node; other requests, or a missing
 * target, fail with ENOTTY.
 */
#include "simscsigenericnode.h"

#include "simsgio.h"

#include <cerrno>

namespace Sim {

ScsiGenericNode::ScsiGenericNode(std::shared_ptr<ScsiTarget> target, bool bsg) : m_target(std::move(target)), m_bsg(bsg)
{
}

int ScsiGenericNode::Handle(unsigned long request, void* argument)
{
    if (request != SIM_SG_IO || !m_target)
        return Fail(ENOTTY);
    return AnswerSgIo(argument, m_bsg ? SgNodeKind::BSG : SgNodeKind::GENERIC, *m_target, CallOpenFlags());
}

} // namespace Sim
