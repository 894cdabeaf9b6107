#include "nonveldradrivereplies.h"

#include <algorithm>
#include <cstddef>

#include "commonstring.h"
#include "conversion.h"

namespace Operations {

namespace {

// Standard INQUIRY: peripheral qualifier 0 (connected), device type 0
// (direct-access block device).
constexpr unsigned char kConnectedDirectAccess = 0;

// Supported VPD pages (00h): the page length, then one code a byte.
constexpr unsigned long long kPageListLength = 2;
constexpr unsigned long long kPageList = 4;
constexpr unsigned char kPageSerialNumber = 0x80;
constexpr unsigned char kPageIdentification = 0x83;
constexpr unsigned char kPageAtaInformation = 0x89;

// Device identification (83h) designators: code sets and designator types.
constexpr unsigned char kCodeSetBinary = 1;
constexpr unsigned char kCodeSetAscii = 2;
constexpr unsigned char kCodeSetUtf8 = 3;
constexpr unsigned char kDesignatorEui64 = 2;
constexpr unsigned char kDesignatorNaa = 3;
constexpr unsigned char kDesignatorScsiName = 8;
// NAA designators looked at, the last of them kept.
constexpr unsigned int kNaaDesignatorsLookedAt = 2;

// Block device characteristics (B1h): the medium rotation rate.
constexpr unsigned long long kCharacteristicsRotationRate = 4;

// MODE SENSE(10): its header, then the rigid disk geometry page (04h),
// whose medium rotation rate is at byte 20 of the page.
constexpr unsigned long long kModeSense10HeaderLength = 8;
constexpr unsigned char kModePageCodeMask = 0x3F;
constexpr unsigned long long kGeometryRotationRate = kModeSense10HeaderLength + 20;

// ATA IDENTIFY DEVICE, by byte: serial number (words 10-19), firmware
// revision (23-26), model number (27-46), user-addressable sectors of the
// 48-bit feature set (100-103), the sector-size word (106, high byte),
// world wide name (108-111), nominal media rotation rate (217).
constexpr unsigned long long kAtaSerial = 20;
constexpr unsigned long long kAtaSerialLength = 20;
constexpr unsigned long long kAtaFirmware = 46;
constexpr unsigned long long kAtaFirmwareLength = 8;
constexpr unsigned long long kAtaModel = 54;
constexpr unsigned long long kAtaModelLength = 40;
constexpr unsigned long long kAtaSectors48 = 200;
constexpr unsigned long long kAtaSectorSizeHigh = 213;
constexpr unsigned char kAtaLongLogicalSectors = 0x10; // word 106 bit 12
constexpr unsigned long long kAtaWorldWideName = 216;
constexpr unsigned long long kAtaWorldWideNameLength = 8;
constexpr unsigned long long kAtaRotationRate = 434;
// Of an 8-character firmware revision, the characters kept from here on.
constexpr std::size_t kAtaFirmwareKeptFrom = 4;

// NVMe identify controller: serial, model, firmware revision, firmware
// updates byte (bit 0 the first slot read-only, bits 3-1 the slot count,
// bits above activation without a reset).
constexpr unsigned long long kNvmeSerial = 4;
constexpr unsigned long long kNvmeSerialLength = 20;
constexpr unsigned long long kNvmeModel = 24;
constexpr unsigned long long kNvmeModelLength = 40;
constexpr unsigned long long kNvmeFirmware = 64;
constexpr unsigned long long kNvmeFirmwareLength = 8;
constexpr unsigned long long kNvmeFirmwareUpdates = 260;
constexpr unsigned char kNvmeFirstSlotReadOnly = 0x01;
constexpr unsigned int kNvmeSlotCountShift = 1;
constexpr unsigned char kNvmeSlotCountMask = 0x07;
constexpr unsigned char kNvmeActivationWithoutReset = 0xF0;

// NVMe identify namespace: size in blocks, formatted LBA size (its low
// nibble the format in use), EUI-64, and the LBA formats, four bytes each
// with the data size (a power of two) at byte 2.
constexpr unsigned long long kNvmeNamespaceSize = 0;
constexpr unsigned long long kNvmeFormattedLbaSize = 26;
constexpr unsigned char kNvmeFormatInUseMask = 0x0F;
constexpr unsigned long long kNvmeEui64 = 120;
constexpr unsigned long long kNvmeEui64Length = 8;
constexpr unsigned long long kNvmeLbaFormats = 128;
constexpr unsigned long long kNvmeLbaFormatLength = 4;
constexpr unsigned long long kNvmeLbaDataSize = 2;

// Two upper-case hexadecimal digits a byte.
std::string hexText(const Common::ReplyReader& reply, unsigned long long offset, unsigned long long length)
{
    std::string text;
    for (unsigned long long i = 0; i < length; ++i)
        text += Conversion::byteToHex(reply.u8(offset + i));
    return text;
}

}  // namespace

ScsiDriveIdentity decodeStandardInquiry(const Common::ReplyReader& inquiry)
{
    ScsiDriveIdentity decoded;
    decoded.directAccess = inquiry.u8(offsetof(_StandardInquiry, peripheral)) == kConnectedDirectAccess;
    decoded.vendor =
        Common::Trim(inquiry.text(offsetof(_StandardInquiry, vendorId), sizeof(_StandardInquiry::vendorId)));
    decoded.model = Common::Trim(inquiry.text(offsetof(_StandardInquiry, vendorId),
                                              sizeof(_StandardInquiry::vendorId) + sizeof(_StandardInquiry::productId)));
    decoded.firmware = Common::Trim(
        inquiry.text(offsetof(_StandardInquiry, productRevision), sizeof(_StandardInquiry::productRevision)));
    return decoded;
}

ScsiDrivePages decodeSupportedPages(const Common::ReplyReader& page)
{
    ScsiDrivePages decoded;
    const unsigned long long listed = page.be16(kPageListLength);
    const unsigned long long held = page.size() > kPageList ? page.size() - kPageList : 0;
    const unsigned long long count = std::min(listed, held);
    for (unsigned long long i = 0; i < count; ++i) {
        switch (page.u8(kPageList + i)) {
        case kPageSerialNumber: decoded.serialNumber = true; break;
        case kPageIdentification: decoded.identification = true; break;
        case kPageAtaInformation: decoded.ataInformation = true; break;
        case kVpdBlockCharacteristics: decoded.blockCharacteristics = true; break;
        default: break;
        }
    }
    return decoded;
}

std::string decodeWorldWideId(VPDPage83::const_iterator begin, VPDPage83::const_iterator end)
{
    std::string wwid;
    unsigned int naaCount = 0;
    for (VPDPage83::const_iterator it = begin; it != end && naaCount < kNaaDesignatorsLookedAt; ++it) {
        if (it->codeSet == kCodeSetBinary && it->identifierType == kDesignatorNaa) {
            wwid = it->identifierHex;
            ++naaCount;
        }
    }
    if (naaCount != 0)
        return wwid;
    for (VPDPage83::const_iterator it = begin; it != end; ++it) {
        if ((it->codeSet == kCodeSetAscii || it->codeSet == kCodeSetUtf8) && it->identifierType == kDesignatorScsiName)
            return it->identifier.substr(0, it->identifier.find('\0'));
        if (it->codeSet == kCodeSetBinary && it->identifierType == kDesignatorEui64)
            return it->identifierHex;
    }
    return std::string();
}

std::string decodeSerialNumber(const Common::ReplyReader& page)
{
    const unsigned long long length = std::min<unsigned long long>(page.u8(offsetof(_VPD_PAGE_80, pageLength)),
                                                                   sizeof(_VPD_PAGE_80::serialNumber));
    return Common::Trim(page.raw(offsetof(_VPD_PAGE_80, serialNumber), length));
}

namespace {

RotationRate rateAt(const Common::ReplyReader& reply, unsigned long long offset)
{
    RotationRate read;
    if (reply.holds(offset, 2))
        read.rate = reply.be16(offset);
    else
        read.cut = true;
    return read;
}

} // namespace

RotationRate decodeCharacteristicsRotation(const Common::ReplyReader& page)
{
    return rateAt(page, kCharacteristicsRotationRate);
}

RotationRate decodeGeometryRotation(const Common::ReplyReader& mode)
{
    if (!mode.holds(kModeSense10HeaderLength, 1))
        return RotationRate{std::nullopt, true};
    if ((mode.u8(kModeSense10HeaderLength) & kModePageCodeMask) != kModePageRigidDiskGeometry)
        return RotationRate();
    return rateAt(mode, kGeometryRotationRate);
}

AtaDriveIdentity decodeAtaIdentify(const Common::ReplyReader& identify)
{
    AtaDriveIdentity decoded;
    decoded.wwid = hexText(identify, kAtaWorldWideName, kAtaWorldWideNameLength);
    if (identify.holds(kAtaRotationRate, 2))
        decoded.rotation.rate = identify.u16(kAtaRotationRate);
    else
        decoded.rotation.cut = true;
    decoded.solidState = decoded.rotation.rate == kNonRotatingMedium;
    decoded.largeSectors = (identify.u8(kAtaSectorSizeHigh) & kAtaLongLogicalSectors) != 0;
    decoded.blocks = identify.u64(kAtaSectors48);
    decoded.model = Common::Trim(identify.raw(kAtaModel, kAtaModelLength));
    decoded.serial = Common::Trim(identify.raw(kAtaSerial, kAtaSerialLength));
    decoded.firmware = Common::TrimRight(identify.raw(kAtaFirmware, kAtaFirmwareLength));
    if (decoded.firmware.size() == kAtaFirmwareLength)
        decoded.firmware = decoded.firmware.substr(kAtaFirmwareKeptFrom);
    return decoded;
}

NvmeControllerIdentity decodeNvmeIdentifyController(const Common::ReplyReader& controller)
{
    NvmeControllerIdentity decoded;
    decoded.serial = Common::Trim(controller.raw(kNvmeSerial, kNvmeSerialLength));
    decoded.model = Common::Trim(controller.raw(kNvmeModel, kNvmeModelLength));
    decoded.firmware = Common::Trim(controller.raw(kNvmeFirmware, kNvmeFirmwareLength));
    const unsigned char updates = controller.u8(kNvmeFirmwareUpdates);
    decoded.activationWithoutReset = (updates & kNvmeActivationWithoutReset) != 0;
    decoded.slotCount = (updates >> kNvmeSlotCountShift) & kNvmeSlotCountMask;
    decoded.firstSlotReadOnly = (updates & kNvmeFirstSlotReadOnly) != 0;
    return decoded;
}

NvmeNamespaceIdentity decodeNvmeIdentifyNamespace(const Common::ReplyReader& space)
{
    NvmeNamespaceIdentity decoded;
    decoded.blocks = space.u64(kNvmeNamespaceSize);
    const unsigned int format = space.u8(kNvmeFormattedLbaSize) & kNvmeFormatInUseMask;
    decoded.dataSizeShift = space.u8(kNvmeLbaFormats + kNvmeLbaFormatLength * format + kNvmeLbaDataSize);
    decoded.eui = hexText(space, kNvmeEui64, kNvmeEui64Length);
    return decoded;
}

}  // namespace Operations
