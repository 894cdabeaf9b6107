// CSMI driver structures as the Linux CSMI drivers take them (little-endian,
// packed), and the wrapped forms that travel inside a BMIC 68h carrier.
#ifndef VORN_SYSMOD_CSMISTRUCTURES_H
#define VORN_SYSMOD_CSMISTRUCTURES_H

#include <cstddef>
#include <cstdint>

namespace Core {
namespace SysMod {

// CSMI control codes (ioctl request numbers).
const unsigned int CC_CSMI_SAS_GET_DRIVER_INFO = 0xCC770001u;
const unsigned int CC_CSMI_SAS_GET_CNTLR_CONFIG = 0xCC770002u;
const unsigned int CC_CSMI_SAS_GET_CNTLR_STATUS = 0xCC770003u;
const unsigned int CC_CSMI_SAS_GET_PHY_INFO = 0xCC770014u;
// The two pass-throughs keep their low byte as the control code of the wrapped form: 17h is 23 for
// SMP, 18h is 24 for SSP.
const unsigned int CC_CSMI_SAS_SMP_PASSTHRU = 0xCC770017u;
const unsigned int CC_CSMI_SAS_SSP_PASSTHRU = 0xCC770018u;
// Pause and resume share one buffer layout, which has no field for the choice, so the request code
// alone decides which of the two happens.
const unsigned int CC_CSMI_SAS_PAUSE_BACKGROUND_ACTIVITY = 0xCC770031u;
const unsigned int CC_CSMI_SAS_RESUME_BACKGROUND_ACTIVITY = 0xCC770032u;

// Flags of the SSP pass-through.
const std::uint32_t CSMI_SAS_SSP_READ = 1;
// Read is 1 and write is 2 here, while the header's Direction has 0 for read and 1 for write. A
// Direction value copied into uFlags would therefore turn a write into a read.
const std::uint32_t CSMI_SAS_SSP_WRITE = 2;
const std::uint32_t CSMI_SAS_SSP_UNSPECIFIED = 4;
// bDataPresent value: sense data returned.
const std::uint8_t CSMI_SAS_SSP_SENSE_DATA_PRESENT = 2;

// The structures below spell their array bounds as plain numbers, so changing one of these three
// constants does not change the layout; constant and array have to be changed together, or a limit
// taken from the constant no longer fits the array.
const std::size_t CSMI_SSP_CDB_SIZE = 16;
const std::size_t CSMI_SSP_RESPONSE_SIZE = 256;
const std::size_t CSMI_SMP_AREA_SIZE = 1016;

#pragma pack(push, 1)

struct _CSMI_IOCTL_HEADER
{
    std::uint32_t IOControllerNumber;
    // A status request gives 56 here (20 of header and 36 of answer); an SSP request with 512 data
    // bytes gives 360 + 512 = 872. The wrapped header counts differently: its Length leaves the
    // header out.
    std::uint32_t Length;           // whole buffer, header included
    // Separate from the result of the ioctl: the call can succeed while the driver refuses the
    // request through this field, so both have to be looked at.
    std::uint32_t ReturnCode;       // 0 = success
    std::uint32_t Timeout;          // seconds
    std::uint16_t Direction;        // 0 read, 1 write
    std::uint16_t padding;
};

struct _CSMI_SAS_DRIVER_INFO
{
    // The two texts take 162 bytes together, which puts the 16-bit revisions after them on an even
    // offset.
    char szName[81];
    char szDescription[81];
    std::uint16_t usMajorRevision;
    std::uint16_t usMinorRevision;
    std::uint16_t usBuildRevision;
    std::uint16_t usReleaseRevision;
    std::uint16_t usCSMIMajorRevision;
    std::uint16_t usCSMIMinorRevision;
};

struct _CSMI_SAS_CNTLR_CONFIG
{
    std::uint8_t bReserved0[16];
    std::uint16_t usSlotNumber;
    std::uint8_t bReserved1[2];
    std::uint8_t bBusNumber;        // PCI bus address of the controller
    std::uint8_t bDeviceNumber;
    std::uint8_t bFunctionNumber;
    std::uint8_t bReserved2[29];
    char szSerialNumber[81];
    // The serial number runs from offset 52 to 132; this one byte moves the revisions from the odd
    // offset 133 to 134.
    std::uint8_t bReserved3;
    std::uint16_t usMajorRevision;
    std::uint16_t usMinorRevision;
    std::uint16_t usBuildRevision;
    std::uint16_t usReleaseRevision;
    std::uint16_t usBIOSMajorRevision;
    std::uint16_t usBIOSMinorRevision;
    std::uint16_t usBIOSBuildRevision;
    std::uint16_t usBIOSReleaseRevision;
    std::uint8_t bReserved4[30];
};

struct _CSMI_SAS_CNTLR_STATUS
{
    std::uint32_t uStatus;          // 1 good, 2 failed, 3 offline, 4 power off
    std::uint8_t bReserved[32];
};

struct _CSMI_SAS_DRIVER_INFO_BUFFER
{
    _CSMI_IOCTL_HEADER IoctlHeader;
    _CSMI_SAS_DRIVER_INFO Information;
    // Header and answer end at 20 + 174 = 194; these two bytes bring the request to 196, a
    // multiple of four, and belong to its length.
    std::uint16_t padding;
};

// The largest of the three information requests, at 200 bytes. All three are made in the handler's
// one m_commandBuffer (720 bytes), so an answer has to be used or copied before the next request
// overwrites it.
struct _CSMI_SAS_CNTLR_CONFIG_BUFFER
{
    _CSMI_IOCTL_HEADER IoctlHeader;
    _CSMI_SAS_CNTLR_CONFIG Configuration;
};

struct _CSMI_SAS_CNTLR_STATUS_BUFFER
{
    _CSMI_IOCTL_HEADER IoctlHeader;
    _CSMI_SAS_CNTLR_STATUS Status;
};

// Parameters and status of an SSP pass-through, common to the Linux CSMI
// buffer and the wrapped form.
struct _CSMI_SAS_SSP_PASSTHRU
{
    std::uint8_t bPhyIdentifier;
    std::uint8_t bPortIdentifier;
    std::uint8_t bConnectionRate;
    std::uint8_t bReserved;
    std::uint8_t bDestinationSASAddress[8];
    std::uint8_t bLun[8];
    std::uint8_t bCDBLength;
    std::uint8_t bAdditionalCDBLength;
    std::uint8_t bReserved2[2];
    // Holds the first 16 bytes of a CDB only. The area for more, bAdditionalCDB, does not follow
    // directly: uFlags lies between them, so a 32-byte CDB copied here in one piece would
    // overwrite the flags and land four bytes off in the rest.
    std::uint8_t bCDB[16];
    std::uint32_t uFlags;
    std::uint8_t bAdditionalCDB[24];
    std::uint32_t uDataLength;
};

struct _CSMI_SAS_SSP_PASSTHRU_STATUS
{
    std::uint8_t bConnectionStatus;
    std::uint8_t bSSPStatus;
    std::uint8_t bReserved[2];
    std::uint8_t bDataPresent;
    std::uint8_t bStatus;
    // Kept as two bytes because the other multi-byte numbers here are little-endian: 00h 12h means
    // 0 * 256 + 18 = 18 bytes. The field can express up to 65535 while bResponse holds 256, so a
    // copy has to be limited by the area as well as by this length.
    std::uint8_t bResponseLength[2];  // big-endian
    std::uint8_t bResponse[256];
    // The count the driver reports back, apart from uDataLength, which is what the request asked
    // for.
    std::uint32_t uDataBytes;
};

// Parameters go in and the status comes back in the same buffer, with the data area behind both,
// so its place does not depend on how much sense data was returned.
struct _CSMI_SAS_SSP_PASSTHRU_BUFFER
{
    _CSMI_IOCTL_HEADER IoctlHeader;
    _CSMI_SAS_SSP_PASSTHRU Parameters;
    _CSMI_SAS_SSP_PASSTHRU_STATUS Status;
    std::uint8_t bDataBuffer[1];      // the data follows; the buffer is allocated larger
};

// Request and response frames each lie in one run: four leading bytes, then up to 1016 more. The
// connection status and the response byte count sit between the two runs and are not part of
// either frame.
struct _CSMI_SAS_SMP_PASSTHRU
{
    std::uint8_t bPhyIdentifier;
    std::uint8_t bPortIdentifier;
    std::uint8_t bConnectionRate;
    std::uint8_t bReserved;
    std::uint8_t bDestinationSASAddress[8];
    std::uint32_t uRequestLength;
    std::uint8_t bFrameType;
    std::uint8_t bFunction;
    std::uint8_t bRequestByte2;
    std::uint8_t bRequestByte3;
    std::uint8_t bAdditionalRequestBytes[1016];
    std::uint8_t bConnectionStatus;
    std::uint8_t bReserved2[3];
    std::uint32_t uResponseBytes;
    std::uint8_t bResponseFrameType;
    std::uint8_t bResponseFunction;
    std::uint8_t bFunctionResult;
    std::uint8_t bResponseLength;
    std::uint8_t bAdditionalResponseBytes[1016];
};

// Both frames have their full area inside the structure, so this request has one fixed size,
// unlike the SSP buffer, which grows with its data.
struct _CSMI_SAS_SMP_PASSTHRU_BUFFER
{
    _CSMI_IOCTL_HEADER IoctlHeader;
    _CSMI_SAS_SMP_PASSTHRU Parameters;
};

struct _CSMI_SAS_OFFLINE_PAUSE_ACTIVITY_BUFFER
{
    _CSMI_IOCTL_HEADER IoctlHeader;
    std::uint8_t bSASAddress[8];
    std::uint8_t bReserved[64];
};

// The header of a CSMI request wrapped into a BMIC 68h carrier.
struct _MODIFIED_CSMI_HEADER
{
    std::uint32_t HeaderLength;       // 28
    std::uint8_t Signature[8];
    std::uint32_t Timeout;
    std::uint32_t ControlCode;        // 24 SSP, 23 SMP
    std::uint32_t ReturnCode;
    // For an SMP request this is 2092 - 28 = 2064; for an SSP request with 512 data bytes it is
    // 340 + 512 = 852.
    std::uint32_t Length;             // everything after the header
};

// Parameters and status are the same structures as in the driver's buffer, but the header is 28
// bytes instead of 20, so everything after it lies eight bytes further on: bResponse is at 108
// here and at 100 there.
struct _MODIFIED_CSMI_SSPPT_BUFFER
{
    _MODIFIED_CSMI_HEADER Header;
    _CSMI_SAS_SSP_PASSTHRU Parameters;
    _CSMI_SAS_SSP_PASSTHRU_STATUS Status;
    std::uint8_t bDataBuffer[1];
};

struct _MODIFIED_CSMI_SMPPT_BUFFER
{
    _MODIFIED_CSMI_HEADER Header;
    _CSMI_SAS_SMP_PASSTHRU Parameters;
};

#pragma pack(pop)

// Sizes without the one-byte data placeholder.
const std::size_t CSMI_SSP_BUFFER_FIXED = offsetof(_CSMI_SAS_SSP_PASSTHRU_BUFFER, bDataBuffer);
// Taken with offsetof because sizeof would count the placeholder byte and give 369; a payload with
// 512 data bytes needs 368 + 512 = 880.
const std::size_t MODIFIED_SSP_BUFFER_FIXED = offsetof(_MODIFIED_CSMI_SSPPT_BUFFER, bDataBuffer);
const std::uint32_t MODIFIED_CSMI_CONTROL_SSP = 24;
const std::uint32_t MODIFIED_CSMI_CONTROL_SMP = 23;

// These checks stop the build when a field is added, removed or resized, instead of letting the
// bytes shift under the driver. Two neighbouring fields of equal size that trade places can still
// pass, so the order needs care of its own.
static_assert(sizeof(_CSMI_IOCTL_HEADER) == 20, "CSMI header");
static_assert(sizeof(_CSMI_SAS_DRIVER_INFO) == 174, "CSMI driver info");
static_assert(offsetof(_CSMI_SAS_DRIVER_INFO, usMajorRevision) == 162, "CSMI driver info");
static_assert(offsetof(_CSMI_SAS_DRIVER_INFO, usReleaseRevision) == 168, "CSMI driver info");
static_assert(sizeof(_CSMI_SAS_CNTLR_CONFIG) == 180, "CSMI controller configuration");
static_assert(offsetof(_CSMI_SAS_CNTLR_CONFIG, usSlotNumber) == 16, "CSMI controller configuration");
static_assert(offsetof(_CSMI_SAS_CNTLR_CONFIG, bBusNumber) == 20, "CSMI controller configuration");
static_assert(offsetof(_CSMI_SAS_CNTLR_CONFIG, bFunctionNumber) == 22, "CSMI controller configuration");
static_assert(offsetof(_CSMI_SAS_CNTLR_CONFIG, szSerialNumber) == 52, "CSMI controller configuration");
static_assert(offsetof(_CSMI_SAS_CNTLR_CONFIG, usMajorRevision) == 134, "CSMI controller configuration");
static_assert(offsetof(_CSMI_SAS_CNTLR_CONFIG, usBIOSMajorRevision) == 142, "CSMI controller configuration");
static_assert(offsetof(_CSMI_SAS_CNTLR_CONFIG, usBIOSReleaseRevision) == 148, "CSMI controller configuration");
static_assert(sizeof(_CSMI_SAS_CNTLR_STATUS) == 36, "CSMI controller status");
static_assert(sizeof(_CSMI_SAS_DRIVER_INFO_BUFFER) == 196, "CSMI driver info request");
static_assert(sizeof(_CSMI_SAS_CNTLR_CONFIG_BUFFER) == 200, "CSMI configuration request");
static_assert(sizeof(_CSMI_SAS_CNTLR_STATUS_BUFFER) == 56, "CSMI status request");
static_assert(sizeof(_CSMI_SAS_SSP_PASSTHRU) == 72, "SSP parameters");
static_assert(sizeof(_CSMI_SAS_SSP_PASSTHRU_STATUS) == 268, "SSP status");
// 20 of header, 72 of parameters and 268 of status; the data starts right after them.
static_assert(CSMI_SSP_BUFFER_FIXED == 360, "SSP buffer");
static_assert(offsetof(_CSMI_SAS_SSP_PASSTHRU_BUFFER, Parameters.bLun) == 32, "SSP buffer");
static_assert(offsetof(_CSMI_SAS_SSP_PASSTHRU_BUFFER, Parameters.uFlags) == 60, "SSP buffer");
static_assert(offsetof(_CSMI_SAS_SSP_PASSTHRU_BUFFER, Status.bDataPresent) == 96, "SSP buffer");
static_assert(offsetof(_CSMI_SAS_SSP_PASSTHRU_BUFFER, Status.bResponse) == 100, "SSP buffer");
static_assert(offsetof(_CSMI_SAS_SSP_PASSTHRU_BUFFER, Status.uDataBytes) == 356, "SSP buffer");
static_assert(sizeof(_CSMI_SAS_SMP_PASSTHRU_BUFFER) == 2084, "SMP buffer");
static_assert(offsetof(_CSMI_SAS_SMP_PASSTHRU_BUFFER, Parameters.bAdditionalRequestBytes) == 40, "SMP buffer");
// 20 of header, 20 up to the end of the frame's leading bytes and 1016 of additional request
// bytes.
static_assert(offsetof(_CSMI_SAS_SMP_PASSTHRU_BUFFER, Parameters.bConnectionStatus) == 1056, "SMP buffer");
static_assert(offsetof(_CSMI_SAS_SMP_PASSTHRU_BUFFER, Parameters.uResponseBytes) == 1060, "SMP buffer");
static_assert(offsetof(_CSMI_SAS_SMP_PASSTHRU_BUFFER, Parameters.bAdditionalResponseBytes) == 1068, "SMP buffer");
static_assert(sizeof(_CSMI_SAS_OFFLINE_PAUSE_ACTIVITY_BUFFER) == 92, "pause buffer");
static_assert(sizeof(_MODIFIED_CSMI_HEADER) == 28, "wrapped header");
static_assert(MODIFIED_SSP_BUFFER_FIXED == 368, "wrapped SSP payload");
static_assert(offsetof(_MODIFIED_CSMI_SSPPT_BUFFER, Status.bStatus) == 105, "wrapped SSP payload");
static_assert(offsetof(_MODIFIED_CSMI_SSPPT_BUFFER, Status.bResponse) == 108, "wrapped SSP payload");
static_assert(sizeof(_MODIFIED_CSMI_SMPPT_BUFFER) == 2092, "wrapped SMP payload");
static_assert(offsetof(_MODIFIED_CSMI_SMPPT_BUFFER, Parameters.bAdditionalRequestBytes) == 48, "wrapped SMP payload");
static_assert(offsetof(_MODIFIED_CSMI_SMPPT_BUFFER, Parameters.bResponseFrameType) == 1072, "wrapped SMP payload");
static_assert(offsetof(_MODIFIED_CSMI_SMPPT_BUFFER, Parameters.bAdditionalResponseBytes) == 1076, "wrapped SMP payload");

} // namespace SysMod
} // namespace Core

#endif
