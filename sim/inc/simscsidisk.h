// A SCSI (or SATA behind a SAT layer) disk: INQUIRY, TEST UNIT READY,
// REQUEST SENSE, READ(16)/WRITE(16) on a sparse block store and, for a SATA
// disk, ATA PASS-THROUGH(16) with the result registers in the sense data.
#ifndef VORN_SIM_SIMSCSIDISK_H
#define VORN_SIM_SIMSCSIDISK_H

#include "simscsitarget.h"

#include <map>
#include <string>
#include <vector>

namespace Sim {

class ScsiDisk : public ScsiTarget
{
public:
    struct Identity
    {
        std::string vendor = "SIMVEND";
        std::string product = "SIMDISK";
        std::string revision = "1.00";
        std::string serial = "SIM0000001";
        std::uint64_t blocks = 0x100000;
        std::uint32_t blockSize = 512;
        bool sata = false;
        bool fixedAtaSense = false;   // ATA results in fixed-format sense
        std::uint8_t deviceType = 0;  // peripheral device type
        // Designation descriptors of VPD page 83h (four-byte header and
        // body each); the page is offered only when there is one.
        std::vector<std::vector<std::uint8_t>> designators;
        std::uint64_t worldWideName = 0; // ATA IDENTIFY words 108-111
    };

    // NAA designator (code set binary, logical unit, type 3) of `hex` (16 or
    // 32 hex digits).
    static std::vector<std::uint8_t> NaaDesignator(const std::string& hex);
    // T10 vendor identification designator (code set ASCII, type 1).
    static std::vector<std::uint8_t> T10Designator(const std::string& text);

    ScsiDisk();
    explicit ScsiDisk(const Identity& identity);

    Identity& GetIdentity() { return m_identity; }
    // The stored bytes of one block (zero when never written).
    std::vector<std::uint8_t> Block(std::uint64_t lba) const;
    // The 512 bytes of ATA IDENTIFY DEVICE data of the disk.
    std::vector<std::uint8_t> AtaIdentify() const;

protected:
    ScsiReply Execute(const ScsiCommand& command) override;

private:
    ScsiReply Inquiry(const ScsiCommand& command);
    ScsiReply ReadWrite16(const ScsiCommand& command);
    ScsiReply AtaPassThrough(const ScsiCommand& command);

    Identity m_identity;
    std::map<std::uint64_t, std::vector<std::uint8_t>> m_blocks;
};

} // namespace Sim

#endif
