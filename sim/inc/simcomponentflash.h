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
//
// 02h is a box's backplane microcontroller, the box number in bits 24-31
// (the rest zero). With data the image is the whole data; without data
// (length 0) it is what the component collect buffer holds: D2h with 1 in
// CDB byte 9 adds piece i of n (i in bits 0-7 and 16-23, n in bits 8-15 and
// 24-31 of the 32-bit parameter; in order, all of one count, else 2Ch and
// the buffer is dropped), D3h with 1 in CDB byte 9 frees it. An incomplete
// collection is answered 2Ch; a flashed collection is freed. The image must
// be of kind BACKPLANE; the box's 65h reply carries the running revision
// ("M.mm") as its image version major and minor.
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
    // Backplane microcontrollers by box number.
    std::map<std::uint8_t, ComponentFirmware> backplanes;
    // The component collect buffer.
    std::vector<std::uint8_t> collected;
    std::uint16_t collectedPieces = 0;
    std::uint16_t collectedCount = 0;
};

// A carrier's version is "M" or "M.mm" with M from 0 to 255: the controller
// reports M alone, in one byte of the drive's 15h reply. False for any other
// text (the carrier takes no image that gives one).
bool CarrierMajorVersion(const std::string& revision, std::uint8_t& major);

// D2h and D3h of the component collect buffer (1 in CDB byte 9).
ScsiReply CollectComponentPiece(ComponentFlashState& state, const ScsiCommand& command);
void FreeComponentCollectBuffer(ComponentFlashState& state);

// A tape drive: WRITE BUFFER as the disk model takes it (kind TAPE images),
// with mode 04h (download and activate, nothing saved) taking the whole
// image as 05h does.
class TapeDriveModel : public ScsiDisk
{
public:
    explicit TapeDriveModel(const Identity& identity);

    // The vendor's own inquiry page, which the controller's pass-through
    // inquiry (92h) carries beside the standard one: its vendor and product
    // as the description gives them ("vendor_page") and the revision the
    // tape runs. A tape without it answers none.
    bool vendorPage = false;
    std::string vendorPageVendor;
    std::string vendorPageProduct;

protected:
    ScsiReply Execute(const ScsiCommand& command) override;
};

} // namespace Sim

#endif
