#include "simnvmenode.h"

#include "simkernelgate.h"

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

// NVME_SC_HOST_PATH_ERROR: status code type 3h (path related), code 70h.
const int kHostPathError = 0x370;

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

// nvme_cmd_allowed (drivers/nvme/host/ioctl.c, 6.12) for an admin command
// of a controller that is not a fabrics one: vendor-specific opcodes (80h
// and up, the value the driver compares admin opcodes with too) need
// CAP_SYS_ADMIN; Set Features of a feature the driver manages itself
// (number of queues 07h, autonomous power state transition 0Ch, host
// memory buffer 0Dh, keep alive timer 0Fh, host behavior 16h) is refused
// even to root; without CAP_SYS_ADMIN only Identify of a namespace or
// controller (CNS 00h, 01h, 05h, 06h, 08h) passes.
bool AllowedOn612(const void* argument)
{
    const std::uint8_t* command = static_cast<const std::uint8_t*>(argument);
    const std::uint8_t opcode = command[0];
    std::uint32_t cdw10 = 0;
    std::memcpy(&cdw10, command + 40, sizeof cdw10);
    const std::uint8_t low = static_cast<std::uint8_t>(cdw10 & 0xFF);
    if (opcode >= 0x80 || opcode == 0x7F)
        return HoldsSysAdmin();
    if (opcode == 0x06 && (low == 0x00 || low == 0x01 || low == 0x05 || low == 0x06 || low == 0x08))
        return true;
    if (opcode == 0x09 && (low == 0x07 || low == 0x0C || low == 0x0D || low == 0x0F || low == 0x16))
        return false;
    return HoldsSysAdmin();
}

} // namespace

int AnswerNvmeAdmin(NvmeController& controller, void* argument, bool series612)
{
    if (!argument) {
        errno = EFAULT;
        return -1;
    }
    if (AdminCommandRefused(argument)) {
        errno = EINVAL;
        return -1;
    }
    if (series612 && !AllowedOn612(argument)) {
        errno = EACCES;
        return -1;
    }
    controller.CommandArrives();
    // Queued to a controller that is not live: nvme_check_ready refuses a
    // user command on the admin queue, and nvme_fail_nonready_command
    // completes it (failfast; at once for a dead controller) with Host Path
    // Error; it never reaches the controller.
    if (!controller.Live())
        return kHostPathError;
    return controller.Admin(argument);
}

int NvmeNode::Handle(unsigned long request, void* argument)
{
    if (request != NVME_IOCTL_ADMIN_CMD)
        return Fail(ENOTTY);
    return AnswerNvmeAdmin(*m_controller, argument, series612);
}

} // namespace Sim
