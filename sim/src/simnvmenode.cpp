#include "simnvmenode.h"

#include <cerrno>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>

namespace Sim {

NvmeNode::NvmeNode(std::shared_ptr<NvmeController> controller) : m_controller(std::move(controller))
{
}

int NvmeNode::Handle(unsigned long request, void* argument)
{
    if (request != NVME_IOCTL_ADMIN_CMD)
        return Fail(ENOTTY);
    return m_controller->Admin(argument);
}

} // namespace Sim
