// A device node of the simulated machine: decodes the driver structures of
// the ioctls that reach it and hands the commands to device models.
#ifndef VORN_SIM_SIMDEVICENODE_H
#define VORN_SIM_SIMDEVICENODE_H

#include "simcommandlog.h"
#include "simfault.h"

#include <mutex>

namespace Sim {

class DeviceNode
{
public:
    virtual ~DeviceNode();

    // Applies the node's queued faults (errno, busy, vanish), records the
    // ioctl and decodes it, one ioctl at a time. Returns >= 0, or -1 with
    // errno set.
    int Ioctl(unsigned long request, void* argument);

    // Every ioctl that reached the node (route "ioctl"), failed ones too.
    CommandLog& Log() { return m_log; }
    FaultQueue& Faults() { return m_faults; }

    bool Vanished() const { return m_vanished; }
    void Vanish() { m_vanished = true; }

    // Open bookkeeping, kept by the platform.
    int lastOpenFlags = -1;
    unsigned int openCount = 0;

protected:
    virtual int Handle(unsigned long request, void* argument) = 0;
    static int Fail(int error);

private:
    CommandLog m_log;
    FaultQueue m_faults;
    bool m_vanished = false;
    std::mutex m_lock;
};

} // namespace Sim

#endif
