// The controller node of an NVMe drive ("/dev/nvmeN").
#ifndef VORN_SIM_SIMNVMENODE_H
#define VORN_SIM_SIMNVMENODE_H

#include "simdevicenode.h"
#include "simnvmecontroller.h"

#include <memory>

namespace Sim {

// NVME_IOCTL_ADMIN_CMD as nvme_user_cmd takes it, for the controller: on its
// own node, and on a namespace's block node (nvme_ioctl hands controller
// requests to the namespace's controller). On the 6.12 series
// (`series612`) the command is judged first as nvme_cmd_allowed does
// (EACCES); a controller that is not live (resetting, dead) answers Host
// Path Error.
int AnswerNvmeAdmin(NvmeController& controller, void* argument, bool series612);

class NvmeNode : public DeviceNode
{
public:
    NodeKind Kind() const override { return NodeKind::NVME_CONTROLLER; }
    explicit NvmeNode(std::shared_ptr<NvmeController> controller);
    bool NotLive() const override { return !m_controller->Live(); }

protected:
    int Handle(unsigned long request, void* argument) override;

private:
    std::shared_ptr<NvmeController> m_controller;
};

} // namespace Sim

#endif
