/*
 * Answers ioctl requests for a simulated block device. Handle tries the routes in order: NVMe
 * admin commands go to the NVMe model if one is attached, SCSI generic requests to the target, and
 * size, geometry, identify and LUN queries are answered here from the node's own fields. What
 * remains goes to the controller, or fails with ENOTTY if there is none. Replies made here are
 * built in a local and copied out whole.
 */
#include "simblocknode.h"

#include "simnvmenode.h"
#include "simsgio.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <linux/cciss_ioctl.h>
#include <linux/fs.h>
#include <linux/hdreg.h>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>

namespace Sim {

BlockNode::BlockNode(std::shared_ptr<ScsiTarget> target, const Geometry& geometry)
    : m_target(std::move(target)), m_geometry(geometry)
{
}

int BlockNode::Handle(unsigned long request, void* argument)
{
    // Without an NVMe model the request falls through to the controller or ENOTTY at the end.
    if (request == NVME_IOCTL_ADMIN_CMD && m_nvme)
        return AnswerNvmeAdmin(*m_nvme, argument, series612);
    if (request == SIM_SG_IO) {
        if (!m_target)
            return Fail(ENOTTY);
        return AnswerSgIo(argument, SgNodeKind::BLOCK, *m_target, CallOpenFlags());
    }
    // These are the requests whose cases write through the argument, so a new case that does so
    // belongs in this list too.
    if (request == BLKGETSIZE64 || request == BLKGETSIZE || request == BLKSSZGET || request == BLKPBSZGET
        || request == HDIO_GETGEO || request == HDIO_GET_IDENTITY || request == CCISS_GETLUNINFO) {
        if (!argument)
            return Fail(EFAULT);
    }
    switch (request) {
    case BLKGETSIZE64: {
        // Sectors count 512 bytes each whatever the logical block size: 2048 sectors are 1048576
        // bytes.
        std::uint64_t bytes = m_geometry.sectors * 512;
        std::memcpy(argument, &bytes, sizeof bytes);
        return 0;
    }
    case BLKGETSIZE: {
        unsigned long sectors = static_cast<unsigned long>(m_geometry.sectors);
        std::memcpy(argument, &sectors, sizeof sectors);
        return 0;
    }
    case BLKSSZGET: {
        int size = static_cast<int>(m_geometry.logicalBlockSize);
        std::memcpy(argument, &size, sizeof size);
        return 0;
    }
    case BLKPBSZGET: {
        unsigned int size = m_geometry.physicalBlockSize;
        std::memcpy(argument, &size, sizeof size);
        return 0;
    }
    case HDIO_GETGEO: {
        struct hd_geometry geometry;
        // Clears the padding too, since the whole structure is copied out.
        std::memset(&geometry, 0, sizeof geometry);
        geometry.heads = m_geometry.heads;
        geometry.sectors = m_geometry.sectorsPerTrack;
        std::uint64_t cylinders = m_geometry.cylinders;
        // Derived only when no cylinder count was given; the two tests also prevent a division by
        // zero. With 255 heads and 63 sectors, 1953525168 sectors give 121601 cylinders, reported
        // as 56065 after the wrap.
        if (!cylinders && m_geometry.heads && m_geometry.sectorsPerTrack)
            cylinders = m_geometry.sectors / (static_cast<std::uint64_t>(m_geometry.heads) * m_geometry.sectorsPerTrack);
        // The kernel's field is 16 bits wide: larger disks wrap.
        geometry.cylinders = static_cast<unsigned short>(cylinders & 0xFFFF);
        geometry.start = static_cast<unsigned long>(m_geometry.start);
        std::memcpy(argument, &geometry, sizeof geometry);
        return 0;
    }
    case HDIO_GET_IDENTITY: {
        if (ataIdentify.size() < 512)
            return Fail(ENOTTY);
        // libata (ata_get_identity) copies the disk's words, then puts the
        // serial number (words 10-19), firmware revision (23-26) and model
        // (27-46) over them as text in reading order: each word's high
        // byte first.
        std::uint8_t identify[512];
        // The swaps work on this copy, so ataIdentify keeps the disk's own byte order.
        std::memcpy(identify, ataIdentify.data(), sizeof identify);
        for (const auto& field : {std::make_pair(10u, 10u), std::make_pair(23u, 4u), std::make_pair(27u, 20u)})
            for (unsigned int word = field.first; word < field.first + field.second; ++word)
                std::swap(identify[2 * word], identify[2 * word + 1]);
        std::memcpy(argument, identify, sizeof identify);
        return 0;
    }
    case CCISS_GETLUNINFO: {
        if (!m_controller)
            return Fail(ENOTTY);
        LogvolInfo_struct info;
        std::memset(&info, 0, sizeof info);
        info.LunID = lunId;
        // This node's own opens count once however many there are: openCount 3 with otherOpens 2
        // reports 3.
        info.num_opens = static_cast<int>(openCount > 0 ? 1 : 0) + otherOpens;
        info.num_parts = partitions;
        std::memcpy(argument, &info, sizeof info);
        return 0;
    }
    default:
        break;
    }
    if (m_controller)
        return m_controller->Dispatch(request, argument);
    return Fail(ENOTTY);
}

} // namespace Sim
