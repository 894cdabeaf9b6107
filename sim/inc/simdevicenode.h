// A device node of the simulated machine: decodes the driver structures of
// the ioctls that reach it and hands the commands to device models.
#ifndef VORN_SIM_SIMDEVICENODE_H
#define VORN_SIM_SIMDEVICENODE_H

#include "simcommandlog.h"
#include "simfault.h"
#include "simkernelgate.h"

#include <deque>
#include <mutex>

namespace Sim {

class DeviceNode
{
public:
    virtual ~DeviceNode();

    // Records the ioctl, applies the kernel's rules for the node's kind and
    // the descriptor's open flags (`openFlags`, -1: unknown, taken as
    // O_RDWR; see simkernelgate.h), then the node's queued faults (errno,
    // busy, vanish), and decodes it, one ioctl at a time. Returns >= 0, or
    // -1 with errno set.
    int Ioctl(unsigned long request, void* argument, int openFlags = -1);

    // The kind of node the kernel sees (which rules of simkernelgate.h
    // apply). Nodes of adapters' own drivers check no open mode.
    virtual NodeKind Kind() const { return NodeKind::ADAPTER_CONTROL; }

    // Every ioctl that reached the node (route "ioctl"), failed ones too.
    CommandLog& Log() { return m_log; }
    FaultQueue& Faults() { return m_faults; }

    bool Vanished() const { return m_vanished; }
    // Whether the device behind the node is not live now (an NVMe
    // controller that is resetting): an open is judged by GateNotLiveOpen
    // (simkernelgate.h).
    virtual bool NotLive() const { return false; }
    void Vanish() { m_vanished = true; }

    // Open bookkeeping, kept by the platform: the flags of the newest open
    // (what the product asked for; each ioctl is judged by its own
    // descriptor's flags).
    int lastOpenFlags = -1;
    unsigned int openCount = 0;
    unsigned int writeOpens = 0;   // opens with write access (O_WRONLY, O_RDWR)
    // Another program holds the node, opened with O_EXCL: an open is
    // judged by GateHeldOpen (simkernelgate.h).
    bool heldExclusively = false;
    // Errors the next opens of the node answer, one each, before it opens
    // again (the block node's "open_errors").
    std::deque<int> openErrors;
    // The kernel series of the machine (its rules, simkernelgate.h).
    bool series612 = false;

protected:
    virtual int Handle(unsigned long request, void* argument) = 0;
    static int Fail(int error);
    // The open flags of the descriptor the ioctl being handled came on.
    int CallOpenFlags() const { return m_callOpenFlags; }

private:
    CommandLog m_log;
    FaultQueue m_faults;
    bool m_vanished = false;
    int m_callOpenFlags = -1;
    std::mutex m_lock;
};

} // namespace Sim

#endif
