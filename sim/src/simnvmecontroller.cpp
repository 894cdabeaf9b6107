#include "simnvmecontroller.h"

#include "simbytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>
#include <vector>

namespace Sim {

namespace {

const int kInvalidOpcode = 0x0001;
const int kInvalidField = 0x0002;

} // namespace

int NvmeController::Admin(void* argument)
{
    if (!argument) {
        errno = EFAULT;
        return -1;
    }
    struct nvme_admin_cmd* command = static_cast<struct nvme_admin_cmd*>(argument);
    CommandRecord record;
    record.route = "NVME ADMIN";
    record.request = NVME_IOCTL_ADMIN_CMD;
    record.raw.assign(static_cast<std::uint8_t*>(argument), static_cast<std::uint8_t*>(argument) + sizeof *command);
    record.cdb = {command->opcode};
    record.values["opcode"] = command->opcode;
    record.values["nsid"] = command->nsid;
    record.values["data_len"] = command->data_len;
    record.values["cdw10"] = command->cdw10;
    record.values["cdw11"] = command->cdw11;
    record.dataInLength = command->data_len;
    m_log.push_back(record);

    Fault fault;
    if (m_faults.Take({Fault::ERRNO}, fault)) {
        errno = fault.error;
        return -1;
    }
    if (m_faults.Take({Fault::NVME_STATUS}, fault))
        return fault.nvmeStatus;

    std::uint8_t* data = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(command->addr));
    std::vector<std::uint8_t> answer;
    switch (command->opcode) {
    case 0x06: { // Identify
        const unsigned int cns = command->cdw10 & 0xFF;
        answer.assign(4096, 0);
        if (cns == 1) {
            answer[0] = static_cast<std::uint8_t>(vendorId & 0xFF);
            answer[1] = static_cast<std::uint8_t>(vendorId >> 8);
            PutText(answer, 4, 20, serialNumber);
            PutText(answer, 24, 40, model);
            PutText(answer, 64, 8, firmware);
        } else if (cns != 0) {
            return kInvalidField;
        }
        break;
    }
    case 0x02: // Get Log Page
        answer.assign(command->data_len, 0);
        break;
    default:
        return kInvalidOpcode;
    }
    if (m_faults.Take({Fault::SHORT_REPLY}, fault) && answer.size() > fault.length)
        answer.resize(fault.length);
    std::size_t count = std::min<std::size_t>(answer.size(), command->data_len);
    if (count && !data) {
        errno = EFAULT;
        return -1;
    }
    if (count)
        std::memcpy(data, answer.data(), count);
    command->result = 0;
    return 0;
}

} // namespace Sim
