// A SCSI generic node (/dev/sgN: SG_IO version 3) or a block SCSI generic
// node (/dev/bsg/...: version 4) of one SCSI target.
#ifndef VORN_SIM_SIMSCSIGENERICNODE_H
#define VORN_SIM_SIMSCSIGENERICNODE_H

#include "simdevicenode.h"
#include "simscsitarget.h"

#include <memory>

namespace Sim {

class ScsiGenericNode : public DeviceNode
{
public:
    NodeKind Kind() const override { return m_bsg ? NodeKind::BSG : NodeKind::SCSI_GENERIC; }
    ScsiGenericNode(std::shared_ptr<ScsiTarget> target, bool bsg);

protected:
    int Handle(unsigned long request, void* argument) override;

private:
    std::shared_ptr<ScsiTarget> m_target;
    bool m_bsg;
};

} // namespace Sim

#endif
