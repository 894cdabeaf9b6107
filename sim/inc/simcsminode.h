// The CSMI control node of a SAS driver ("/dev/mpt2ctl"): every request
// names its adapter by the controller number in its header.
#ifndef VORN_SIM_SIMCSMINODE_H
#define VORN_SIM_SIMCSMINODE_H

#include "simcsmiadapter.h"
#include "simdevicenode.h"

#include <map>
#include <memory>

namespace Sim {

class CsmiNode : public DeviceNode
{
public:
    void AddAdapter(unsigned int controllerNumber, std::shared_ptr<CsmiAdapter> adapter);

protected:
    int Handle(unsigned long request, void* argument) override;

private:
    std::map<unsigned int, std::shared_ptr<CsmiAdapter>> m_adapters;
};

} // namespace Sim

#endif
