// The node of a block device ("/dev/sda", "/dev/nvme0n1", "/dev/cciss/c0d0",
// a partition): the block-device ioctls of its size and geometry, SG_IO
// version 3 to the SCSI target behind it, HDIO_GET_IDENTITY for a disk on an
// ATA host, CCISS_GETLUNINFO for a logical drive of the cciss driver, and the
// controller's requests handed on to the controller node of that driver.
#ifndef VORN_SIM_SIMBLOCKNODE_H
#define VORN_SIM_SIMBLOCKNODE_H

#include "simcissnode.h"
#include "simdevicenode.h"
#include "simnvmecontroller.h"
#include "simscsitarget.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Sim {

class BlockNode : public DeviceNode
{
public:
    NodeKind Kind() const override { return m_nvme ? NodeKind::NVME_NAMESPACE : NodeKind::SCSI_BLOCK; }
    struct Geometry
    {
        std::uint64_t sectors = 0;          // size in 512-byte sectors
        std::uint32_t logicalBlockSize = 512;
        std::uint32_t physicalBlockSize = 512;
        std::uint8_t heads = 255;
        std::uint8_t sectorsPerTrack = 63;
        std::uint16_t cylinders = 0;        // 0: derived from the size
        std::uint64_t start = 0;            // first sector (partitions)
        std::uint32_t maxHwSectorsKb = 0;   // the host's largest transfer; 0: not a SCSI disk
        std::uint32_t maxSegments = 0;      // the queue's max_segments; 0: not a SCSI disk
        std::uint32_t maxSegmentSize = 65536; // the queue's max_segment_size (the host's)
    };

    BlockNode(std::shared_ptr<ScsiTarget> target, const Geometry& geometry);

    Geometry& GetGeometry() { return m_geometry; }

    // HDIO_GET_IDENTITY answers these 512 bytes; empty: the request is not
    // the device's (ENOTTY, as for a disk that is not on an ATA host).
    std::vector<std::uint8_t> ataIdentify;

    // CCISS_GETLUNINFO of a cciss logical drive; unanswered without a
    // controller node.
    std::uint32_t lunId = 0;
    int partitions = 0;
    // Opens of the volume by others than the one asking (mounted file
    // systems); the asking open is added.
    int otherOpens = 0;
    void SetControllerNode(std::shared_ptr<CissNode> controller) { m_controller = std::move(controller); }
    // The NVMe controller of a namespace's block node: it answers the
    // controller's admin commands sent on the namespace.
    void SetNvmeController(std::shared_ptr<NvmeController> controller) { m_nvme = std::move(controller); }

protected:
    int Handle(unsigned long request, void* argument) override;

private:
    std::shared_ptr<ScsiTarget> m_target;
    Geometry m_geometry;
    std::shared_ptr<CissNode> m_controller;
    std::shared_ptr<NvmeController> m_nvme;
};

} // namespace Sim

#endif
