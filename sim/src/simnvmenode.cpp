#include "simnvmenode.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>

namespace Sim {

NvmeNode::NvmeNode(std::shared_ptr<NvmeController> controller) : m_controller(std::move(controller))
{
}

namespace {

// nvme_user_cmd refuses flags (EINVAL); nvme_map_user_request refuses
// metadata where the queue has no integrity support, which the
// controller's admin queue never has (EINVAL).
bool AdminCommandRefused(const void* argument)
{
    const std::uint8_t* command = static_cast<const std::uint8_t*>(argument);
    std::uint64_t metadata = 0;
    std::uint32_t metadataLength = 0;
    std::memcpy(&metadata, command + 16, sizeof metadata);
    std::memcpy(&metadataLength, command + 32, sizeof metadataLength);
    return command[1] != 0 || (metadata != 0 && metadataLength != 0);
}

} // namespace

int AnswerNvmeAdmin(NvmeController& controller, void* argument)
{
    if (!argument) {
        errno = EFAULT;
        return -1;
    }
    if (AdminCommandRefused(argument)) {
        errno = EINVAL;
        return -1;
    }
    return controller.Admin(argument);
}

int NvmeNode::Handle(unsigned long request, void* argument)
{
    if (request != NVME_IOCTL_ADMIN_CMD)
        return Fail(ENOTTY);
    return AnswerNvmeAdmin(*m_controller, argument);
}

} // namespace Sim
