#include "nvmecommandhandler.h"

#include "sendioctl.h"

#include <cstring>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>

namespace Core {
namespace SysMod {

static_assert(sizeof(struct nvme_admin_cmd) == 72, "NVMe admin command");
static_assert(NVME_IOCTL_ADMIN_CMD == NVME_ADMIN_COMMAND_REQUEST, "NVMe admin request");

NVMECommandHandler::NVMECommandHandler() : m_lastError(0)
{
}

bool NVMECommandHandler::SendNVMECommand(OpenDeviceNode& node, Interface::SysMod::Command::EnTransferType,
                                         unsigned int (&commandWords)[16], unsigned int, unsigned char*,
                                         unsigned int, unsigned int, unsigned short& nvmeStatus)
{
    if (!node.isOpen()) {
        m_lastError = node.m_lastError;
        return false;
    }
    struct nvme_admin_cmd command;
    std::memset(&command, 0, sizeof command);
    std::memcpy(&command, commandWords, sizeof commandWords);
    // nvme_user_cmd returns the completion's status (>= 0) or -errno: every
    // status, of whatever type, is the device's answer, never an errno.
    bool answered = false;
    bool result = SendIOCTL(node.m_fd, NVME_ADMIN_COMMAND_REQUEST, &command, m_lastError, 10, &answered);
    if (answered) {
        nvmeStatus = static_cast<unsigned short>(m_lastError & 0xFFFF);
        m_lastError = 0;
    }
    return result;
}

} // namespace SysMod
} // namespace Core
