// CSMI as the drivers take it, from the sim's own reading of the published
// layouts (byte offsets, little-endian): the ioctl header, the SSP and SMP
// pass-through buffers, and the 28-byte-header forms an array controller
// unwraps from a BMIC 68h carrier.
#ifndef VORN_SIM_SIMCSMISSP_H
#define VORN_SIM_SIMCSMISSP_H

#include "simscsitarget.h"

#include <cstddef>
#include <cstdint>

namespace Sim {
namespace Csmi {

// The Linux CSMI ioctl header (20 bytes).
const std::size_t kController = 0;
const std::size_t kLength = 4;
const std::size_t kReturnCode = 8;
const std::size_t kTimeout = 12;
const std::size_t kDirection = 16;
const std::size_t kHeaderSize = 20;

// Control codes.
const unsigned int kGetDriverInfo = 0xCC770001u;
const unsigned int kGetControllerConfig = 0xCC770002u;
const unsigned int kGetControllerStatus = 0xCC770003u;
const unsigned int kGetPhyInfo = 0xCC770014u;
const unsigned int kSmpPassThrough = 0xCC770017u;
const unsigned int kSspPassThrough = 0xCC770018u;
const unsigned int kPauseActivity = 0xCC770031u;
const unsigned int kResumeActivity = 0xCC770032u;

// Information answers, after the header: driver information (174 bytes),
// controller configuration (180) and controller status (36).
namespace DriverInfo {
const std::size_t kName = 0, kNameSize = 81, kDescription = 81, kMajor = 162, kMinor = 164, kBuild = 166,
                  kRelease = 168, kCsmiMajor = 170, kCsmiMinor = 172, kSize = 174;
}
namespace ControllerConfig {
const std::size_t kSlot = 16, kBus = 20, kDevice = 21, kFunction = 22, kSerial = 52, kSerialSize = 81,
                  kMajor = 134, kBiosMajor = 142, kSize = 180;
}
namespace ControllerStatus {
const std::size_t kStatus = 0, kSize = 36;
}

// GET PHY INFO, after the header: the number of phys, three reserved bytes,
// then 32 entries of 64 bytes. Inside an entry: the own identify (device
// type, initiator protocols, SAS address, phy), the port and negotiated link
// rate, and the attached identify (device type, target protocols, SAS
// address, phy).
namespace PhyInfo {
const std::size_t kCount = 0, kEntries = 4, kEntrySize = 64, kMaxEntries = 32, kSize = 4 + 32 * 64;
const std::size_t kDeviceType = 0, kInitiatorProtocols = 2, kSasAddress = 12, kPhy = 20, kPort = 28,
                  kLinkRate = 29, kAttachedDeviceType = 36, kAttachedTargetProtocols = 39,
                  kAttachedSasAddress = 48, kAttachedPhy = 56;
}

// Offsets inside an SSP pass-through request, from the parameters block on
// (the block follows the 20-byte header, or the 28-byte one of a carried
// payload).
namespace Ssp {
const std::size_t kPhy = 0, kPort = 1, kSasAddress = 4, kLun = 12, kCdbLength = 20, kCdb = 24, kFlags = 40,
                  kDataLength = 68, kStatus = 72, kFixed = 340;
// The status block, from kStatus on.
const std::size_t kConnection = 0, kSspStatus = 1, kDataPresent = 4, kScsiStatus = 5, kResponseLength = 6,
                  kResponse = 8, kResponseRoom = 256, kDataBytes = 264;
const std::uint8_t kSenseDataPresent = 2;
// Request flags: the data direction.
const std::uint32_t kRead = 1, kWrite = 2;
}

// Offsets inside an SMP pass-through request, from the parameters block on.
// The published request frame has two reserved bytes after the function;
// the carried form puts request bytes 2 and 3 there.
namespace Smp {
const std::size_t kPhy = 0, kPort = 1, kSasAddress = 4, kRequestLength = 12, kFrameType = 16, kFunction = 17,
                  kByte2 = 18, kByte3 = 19, kRequest = 20, kRoom = 1016, kConnection = 1036, kResponseBytes = 1040,
                  kResponseFrameType = 1044, kResponseFunction = 1045, kFunctionResult = 1046,
                  kResponseLength = 1047, kResponse = 1048, kSize = 2064;
}

// The carried forms: a 28-byte header whose return code is at offset 20;
// control codes 24 (SSP) and 23 (SMP) in the carrier CDB.
const std::size_t kCarriedHeaderSize = 28;
const std::size_t kCarriedReturnCode = 20;
const std::uint8_t kCarriedSsp = 24;
const std::uint8_t kCarriedSmp = 23;

} // namespace Csmi

// The data direction of the request's flags (1 read, 2 write, 3 both).
ScsiCommand::Direction SspDirection(std::uint32_t flags);

// The device's status, sense and data into the status block at `status`
// and the data area of `dataLength` bytes.
void PutSspStatus(std::uint8_t* status, const ScsiReply& reply, std::uint8_t* area, std::uint32_t dataLength,
                  ScsiCommand::Direction direction);

} // namespace Sim

#endif
