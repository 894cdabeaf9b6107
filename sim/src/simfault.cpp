#include "simfault.h"

#include <cerrno>

namespace Sim {

Fault Fault::Errno(int error, unsigned int times)
{
    Fault f;
    f.kind = ERRNO;
    f.error = error;
    f.remaining = times;
    return f;
}

Fault Fault::Busy(unsigned int times)
{
    return Errno(EBUSY, times);
}

Fault Fault::Vanish()
{
    Fault f;
    f.kind = VANISH;
    return f;
}

Fault Fault::CheckCondition(std::vector<std::uint8_t> sense)
{
    Fault f;
    f.kind = CHECK_CONDITION;
    f.scsiStatus = 0x02;
    f.sense = std::move(sense);
    return f;
}

Fault Fault::CheckCondition(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq)
{
    std::vector<std::uint8_t> sense(18, 0);
    sense[0] = 0x70;
    sense[2] = key;
    sense[7] = 10;
    sense[12] = asc;
    sense[13] = ascq;
    return CheckCondition(sense);
}

Fault Fault::Status(std::uint8_t scsiStatus)
{
    Fault f;
    f.kind = SCSI_STATUS;
    f.scsiStatus = scsiStatus;
    return f;
}

Fault Fault::ControllerStatus(std::uint16_t commandStatus)
{
    Fault f;
    f.kind = COMMAND_STATUS;
    f.commandStatus = commandStatus;
    return f;
}

Fault Fault::Transport(std::uint32_t hostStatus, std::uint32_t driverStatus)
{
    Fault f;
    f.kind = TRANSPORT_STATUS;
    f.hostStatus = hostStatus;
    f.driverStatus = driverStatus;
    return f;
}

Fault Fault::ShortReply(std::uint32_t length)
{
    Fault f;
    f.kind = SHORT_REPLY;
    f.length = length;
    return f;
}

Fault Fault::ReturnCode(std::uint32_t returnCode)
{
    Fault f;
    f.kind = RETURN_CODE;
    f.returnCode = returnCode;
    return f;
}

Fault Fault::Nvme(std::uint16_t status)
{
    Fault f;
    f.kind = NVME_STATUS;
    f.nvmeStatus = status;
    return f;
}

bool FaultQueue::Take(std::initializer_list<Fault::Kind> kinds, Fault& taken)
{
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        for (Fault::Kind kind : kinds) {
            if (it->kind != kind)
                continue;
            taken = *it;
            if (--it->remaining == 0)
                m_faults.erase(it);
            return true;
        }
    }
    return false;
}

} // namespace Sim
