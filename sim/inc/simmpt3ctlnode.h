// The control node of the in-tree SAS adapter driver (/dev/mpt2ctl for
// SAS2 adapters, /dev/mpt3ctl for SAS3): it knows the driver's own ioctls
// only. Every request starts with the driver's header, whose first word
// names the adapter: an adapter the node does not serve is ENODEV; any
// other request (a CSMI one among them) reaches the driver's switch and
// ends in ENOTTY, as _ctl_ioctl_main ends.
#ifndef VORN_SIM_SIMMPT3CTLNODE_H
#define VORN_SIM_SIMMPT3CTLNODE_H

#include "simdevicenode.h"

#include <set>

namespace Sim {

class Mpt3CtlNode : public DeviceNode
{
public:
    explicit Mpt3CtlNode(std::set<unsigned int> adapters) : m_adapters(std::move(adapters)) {}

protected:
    int Handle(unsigned long request, void* argument) override;

private:
    std::set<unsigned int> m_adapters;   // the ioc numbers of the node's adapters
};

} // namespace Sim

#endif
