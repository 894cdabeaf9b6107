#ifndef VORN_OPERATIONS_NONVELDRADRIVEREPLIES_H
#define VORN_OPERATIONS_NONVELDRADRIVEREPLIES_H

// What a drive outside every array controller answers the discovery's reads
// with (standard INQUIRY, VPD pages, MODE SENSE, READ CAPACITY, ATA IDENTIFY
// DEVICE, NVMe identify), decoded into plain values apart from what the
// discovery publishes of them. A decoder reads only the bytes its reader
// holds: a field past them reads as zeros, a text stops there.

#include <optional>
#include <string>

#include "pagereaders.h"
#include "replyreader.h"

namespace Operations {

// A rotation rate (VPD page B1h, mode page 04h, ATA word 217) that says the
// medium does not rotate.
constexpr unsigned int kNonRotatingMedium = 1;

// The pages the discovery asks for by code.
constexpr unsigned char kVpdSupportedPages = 0x00;
constexpr unsigned char kVpdBlockCharacteristics = 0xB1;
constexpr unsigned char kModePageRigidDiskGeometry = 0x04;

// A drive's block length unless it says otherwise, and the length a 4K
// drive's interface value names.
constexpr unsigned long long kDefaultBlockSize = 512;
constexpr unsigned long long k4KBlockSize = 4096;

// The standard INQUIRY reply.
struct ScsiDriveIdentity {
    bool directAccess = false; // a direct-access block device, connected
    std::string vendor;        // trimmed
    std::string model;         // vendor and product together, trimmed
    std::string firmware;      // the product revision, trimmed
};
ScsiDriveIdentity decodeStandardInquiry(const Common::ReplyReader& inquiry);

// The pages a drive lists in its supported VPD pages page (00h), within the
// page's length and the bytes read.
struct ScsiDrivePages {
    bool serialNumber = false;         // 80h
    bool identification = false;       // 83h
    bool ataInformation = false;       // 89h: an ATA drive behind a translation layer
    bool blockCharacteristics = false; // B1h
};
ScsiDrivePages decodeSupportedPages(const Common::ReplyReader& page);

// The drive's world wide identifier among the designators of its device
// identification page (83h): the last of its first two binary NAA
// designators; without one, the first SCSI name string (up to its NUL) or
// binary EUI-64, whichever comes first. Empty when there is none.
std::string decodeWorldWideId(VPDPage83::const_iterator begin, VPDPage83::const_iterator end);

// The unit serial number page (80h), trimmed: no more than the page's
// length says, the page holds, or came back (the reader holds what came
// back).
std::string decodeSerialNumber(const Common::ReplyReader& page);

// A medium rotation rate as a reply gave it: the rate; none (the read
// failed, or the reply holds another page: a rotating medium, as a drive
// reporting 0); or cut, when the reply ended before the rate, so no rate
// was read at all (not a rate of 0).
struct RotationRate {
    std::optional<unsigned int> rate;
    bool cut = false;
    bool operator==(const RotationRate& other) const { return rate == other.rate && cut == other.cut; }
};

// The medium rotation rate of the block device characteristics page (B1h).
// The reader holds what came back.
RotationRate decodeCharacteristicsRotation(const Common::ReplyReader& page);
// The medium rotation rate of the rigid disk geometry page (04h) after a
// MODE SENSE(10) header without block descriptors; none when the reply
// holds another page there. The reader holds what came back.
RotationRate decodeGeometryRotation(const Common::ReplyReader& mode);

// A drive's size.
struct DriveCapacity {
    unsigned long long blocks = 0;
    unsigned long long blockSize = 0;
};

// ATA IDENTIFY DEVICE, after its reader put the text fields in reading
// order. The reader holds what came back.
struct AtaDriveIdentity {
    std::string wwid; // the world wide name's 8 bytes in hex; all zeros when none
    RotationRate rotation; // word 217; cut when the reply ended before it
    bool solidState = false; // a whole rotation word of 1
    bool largeSectors = false; // logical sectors longer than 512 bytes (4096)
    unsigned long long blocks = 0;
    std::string model;    // trimmed
    std::string serial;   // trimmed
    std::string firmware; // trimmed on the right; of an 8-character revision the last four
};
AtaDriveIdentity decodeAtaIdentify(const Common::ReplyReader& identify);

// NVMe identify controller.
struct NvmeControllerIdentity {
    std::string serial;   // trimmed
    std::string model;    // trimmed
    std::string firmware; // trimmed
    bool activationWithoutReset = false;
    unsigned int slotCount = 0;
    bool firstSlotReadOnly = false;
};
NvmeControllerIdentity decodeNvmeIdentifyController(const Common::ReplyReader& controller);

// NVMe identify namespace.
struct NvmeNamespaceIdentity {
    unsigned long long blocks = 0;
    unsigned int dataSizeShift = 0; // the formatted block size as a power of two
    std::string eui;                // the EUI-64's 8 bytes in hex; all zeros when none
};
NvmeNamespaceIdentity decodeNvmeIdentifyNamespace(const Common::ReplyReader& space);

}  // namespace Operations

#endif
