#include "nvmecommandhandler.h"

#include "busynodes.h"
#include "platform.h"
#include "sendioctl.h"

#include <cstring>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>

namespace Core {
namespace SysMod {

static_assert(sizeof(struct nvme_admin_cmd) == 72, "NVMe admin command");
static_assert(NVME_IOCTL_ADMIN_CMD == NVME_ADMIN_COMMAND_REQUEST, "NVMe admin request");

namespace {

// NVME_SC_HOST_PATH_ERROR: status code type 3h (path related), code 70h.
const unsigned short kHostPathError = 0x370;

} // namespace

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
    // nvme_user_cmd returns the completion's status (>= 0) or -errno: every
    // status, of whatever type, is the device's answer, never an errno. A
    // command that meets a reset of the controller is completed by the
    // driver with Host Path Error without reaching the controller
    // (nvme_fail_nonready_command): it is sent again once the reset is
    // over, within the wait for a reset (busynodes.h).
    for (;;) {
        struct nvme_admin_cmd command;
        std::memset(&command, 0, sizeof command);
        std::memcpy(&command, commandWords, sizeof commandWords);
        bool answered = false;
        const bool result = SendIOCTL(node.m_fd, NVME_ADMIN_COMMAND_REQUEST, &command, m_lastError, 10, &answered);
        if (!answered)
            return result;
        nvmeStatus = static_cast<unsigned short>(m_lastError & 0xFFFF);
        m_lastError = 0;
        if (nvmeStatus != kHostPathError) {
            BusyNodes::Answered(node.m_path);
            return result;
        }
        // The controller's reset, whichever of its nodes the command went
        // through: its own, or a namespace's block node (which opens during
        // the reset, so only its commands meet it).
        if (BusyNodes::WaitForReset(node.m_path)) {
            GetPlatform().SleepMilliseconds(BusyNodes::kResetPollMilliseconds);
            continue;
        }
        if (!BusyNodes::ResetNodeOf(node.m_path).empty())
            BusyNodes::Refused(node.m_path, BusyNodes::NotLiveState(node.m_path));
        return result;
    }
}

} // namespace SysMod
} // namespace Core
