// A SCSI (or SATA behind a SAT layer) disk: INQUIRY, TEST UNIT READY,
// REQUEST SENSE, READ(16)/WRITE(16) on a sparse block store and, for a SATA
// disk, ATA PASS-THROUGH(16) with the result registers in the sense data.
#ifndef VORN_SIM_SIMSCSIDISK_H
#define VORN_SIM_SIMSCSIDISK_H

#include "simscsitarget.h"

#include <map>
#include <string>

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
    };

    ScsiDisk();
    explicit ScsiDisk(const Identity& identity);

    Identity& GetIdentity() { return m_identity; }
    // The stored bytes of one block (zero when never written).
    std::vector<std::uint8_t> Block(std::uint64_t lba) const;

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
