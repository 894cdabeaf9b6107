// The node of a CISS array controller: a generic node taking the CISS
// driver's pass-through ioctls (CCISS_PASSTHRU, CCISS_BIG_PASSTHRU,
// CCISS_REGNEWD, CCISS_GETPCIINFO, CCISS_GETDRIVVER) and SG_IO version 3 for
// the controller itself, or a block
// SCSI generic node taking SG_IO version 4 for the controller.
#ifndef VORN_SIM_SIMCISSNODE_H
#define VORN_SIM_SIMCISSNODE_H

#include "simarraycontroller.h"
#include "simdevicenode.h"

#include <memory>
#include <string>

namespace Sim {

class CissNode : public DeviceNode
{
public:
    CissNode(std::shared_ptr<ArrayController> controller, bool bsg);
    NodeKind Kind() const override { return m_bsg ? NodeKind::BSG : NodeKind::SCSI_GENERIC; }

    unsigned int registrations = 0;   // CCISS_REGNEWD received

    // CCISS_GETDRIVVER: the driver's version word.
    std::uint32_t driverVersion = 0x00030000;
    // CCISS_GETPCIINFO: the controller's PCI address and board id.
    std::uint16_t pciDomain = 0;
    std::uint8_t pciBus = 0;
    std::uint8_t pciDevFn = 0;          // device << 3 | function
    std::uint32_t boardId = 0;

    // The PCI driver of the controller. "smartpqi" follows pqi_ioctl: no
    // CCISS_BIG_PASSTHRU (EINVAL), a pass-through only of the command type,
    // and CCISS_REGNEWD answered with `rescanError` (0, or ENXIO for an
    // offline controller, EBUSY while scans are blocked, EINPROGRESS while
    // another scan runs).
    std::string driver = "hpsa";
    int rescanError = 0;

    // The driver requests without the node's fault queue and log, for a node
    // that hands the controller's requests on (a logical drive's block node).
    int Dispatch(unsigned long request, void* argument) { return Handle(request, argument); }

protected:
    int Handle(unsigned long request, void* argument) override;

private:
    template <typename Command>
    int PassThrough(unsigned long request, Command* command, std::uint32_t bufferSize, const char* route);

    std::shared_ptr<ArrayController> m_controller;
    bool m_bsg;
    std::uint32_t m_mallocSize = 0;   // of the big pass-through being answered
};

} // namespace Sim

#endif
