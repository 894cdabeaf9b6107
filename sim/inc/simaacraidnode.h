// The "/dev/aacN" node of an aacraid adapter: raw SCSI request blocks,
// firmware information blocks (adapter information 703, supplemental
// adapter information 706), the driver revision check and the adapter reset.
#ifndef VORN_SIM_SIMAACRAIDNODE_H
#define VORN_SIM_SIMAACRAIDNODE_H

#include "simaacraidadapter.h"
#include "simdevicenode.h"

#include <memory>

namespace Sim {

class AacraidNode : public DeviceNode
{
public:
    NodeKind Kind() const override { return NodeKind::AACRAID_CONTROL; }
    explicit AacraidNode(std::shared_ptr<AacraidAdapter> adapter);

protected:
    int Handle(unsigned long request, void* argument) override;

private:
    int RawSrb(void* argument);
    int Fib(void* argument);

    std::shared_ptr<AacraidAdapter> m_adapter;
};

} // namespace Sim

#endif
