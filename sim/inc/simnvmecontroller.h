// An NVMe controller answering admin commands: Identify (controller and
// namespace) and Get Log Page; other opcodes answer Invalid Command Opcode.
#ifndef VORN_SIM_SIMNVMECONTROLLER_H
#define VORN_SIM_SIMNVMECONTROLLER_H

#include "simcommandlog.h"
#include "simfault.h"

#include <string>

namespace Sim {

class NvmeController
{
public:
    // Answers the 72-byte admin command in place; returns the completion
    // status (>= 0) or -1 with errno.
    int Admin(void* command);

    CommandLog& Log() { return m_log; }
    FaultQueue& Faults() { return m_faults; }

    std::uint16_t vendorId = 0x1D1D;
    std::string serialNumber = "SIMNVME0001";
    std::string model = "SIM NVME DRIVE";
    std::string firmware = "1.0";

private:
    CommandLog m_log;
    FaultQueue m_faults;
};

} // namespace Sim

#endif
