// Firmware of the components an array controller flashes for the host with
// its 6Ch command (the carriers of its drives and its cache module), and the
// tape drive model that takes firmware by WRITE BUFFER.
//
// 6Ch carries the whole image as data out; the CDB's 32-bit parameter (bytes
// 2-5) names the target in bits 16-23: 01h a drive carrier, the drive's
// number low byte in bits 24-31 and high byte in CDB byte 9; 00h the cache
// module (the rest zero). The length field (bytes 7-8) must equal the data
// sent. A component that is not there, or an image refused at activation
// (simfirmwareimage.h: kind CARRIER or CACHE_MODULE, length and CRC-32), is
// answered CHECK CONDITION ILLEGAL REQUEST (24h for an addressing error,
// 26h for a refused image) and its running firmware stays.
#ifndef VORN_SIM_SIMCOMPONENTFLASH_H
#define VORN_SIM_SIMCOMPONENTFLASH_H

#include "simscsidisk.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Sim {

struct ComponentFirmware
{
    std::string revision;
    unsigned int activations = 0;
    unsigned int refusals = 0;
    std::string refusedBecause;   // the last refusal's reason (ImageCheck)
};

struct ComponentFlashState
{
    // Drive carriers by drive number; a drive without an entry has none.
    std::map<std::uint16_t, ComponentFirmware> carriers;
    bool cacheInstalled = false;
    ComponentFirmware cache;
};

// A tape drive: WRITE BUFFER as the disk model takes it (kind TAPE images),
// with mode 04h (download and activate, nothing saved) taking the whole
// image as 05h does.
class TapeDriveModel : public ScsiDisk
{
public:
    explicit TapeDriveModel(const Identity& identity);

protected:
    ScsiReply Execute(const ScsiCommand& command) override;
};

} // namespace Sim

#endif
