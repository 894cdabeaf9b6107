// The control node of the in-tree SAS adapter driver (/dev/mpt2ctl for
// SAS2 adapters, /dev/mpt3ctl for SAS3): it knows the driver's own ioctls
// only. Every request starts with the driver's header, whose first word
// names the adapter: an adapter the node does not serve is ENODEV; then
// the adapter's control lock is taken (a try-lock for a descriptor opened
// O_NONBLOCK: EAGAIN while another request holds it); any other request (a
// CSMI one among them) reaches the driver's switch and ends in ENOTTY, as
// _ctl_ioctl_main ends (drivers/scsi/mpt3sas/mpt3sas_ctl.c, 6.1 and 6.12).
#ifndef VORN_SIM_SIMMPT3CTLNODE_H
#define VORN_SIM_SIMMPT3CTLNODE_H

#include "simdevicenode.h"

#include <map>
#include <set>

namespace Sim {

// The control lock of one adapter of a SAS driver's control node
// (_ctl_ioctl_main): while another program's request holds it (`held`
// more requests), a request on a descriptor opened O_NONBLOCK takes it
// with mutex_trylock and is answered EAGAIN; one opened without the flag
// waits in mutex_lock_interruptible until the holder is done, then goes
// on. Returns 0 when the request may go on, else EAGAIN.
int ControlNodeLock(unsigned int& held, int openFlags);

class Mpt3CtlNode : public DeviceNode
{
public:
    explicit Mpt3CtlNode(std::set<unsigned int> adapters) : m_adapters(std::move(adapters)) {}

    // Another program's request holds every adapter of the node for this
    // many requests (ControlNodeLock).
    void SetBusy(unsigned int requests);

protected:
    int Handle(unsigned long request, void* argument) override;

private:
    std::set<unsigned int> m_adapters;   // the ioc numbers of the node's adapters
    std::map<unsigned int, unsigned int> m_busy;   // ioc number -> requests its lock stays held
};

} // namespace Sim

#endif
