// Boot records and partition tables on a logical drive's volume: the MBR,
// its boot signature, and the GPT headers at both ends of the volume.
#include "logicaldrive.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <vector>

#include "array.h"
#include "arraycontroller.h"
#include "arraycontrollernames.h"
#include "arraynames.h"
#include "attributevalue.h"
#include "controllercommand.h"
#include "controllertraits.h"
#include "controllerwrappers.h"
#include "devicecommandreturn.h"
#include "devicefinder.h"
#include "drivemaps.h"
#include "logicaldriveinfonames.h"
#include "logicaldrivenames.h"
#include "lunhostcommands.h"
#include "pair.h"
#include "replyreader.h"
#include "scsicommand.h"
#include "storagefinders.h"
#include "vornmodnames.h"

namespace Schema {

namespace {

// A master boot record keeps its signature at bytes 510 and 511 whatever the
// block size.
const unsigned int MBR_SIGNATURE_AT = 510;

// Offsets in a GPT header.
const unsigned int GPT_HEADER_SIZE = 12;
const unsigned int GPT_HEADER_CRC = 16;
const unsigned int GPT_MY_LBA = 24;
const unsigned int GPT_ALTERNATE_LBA = 32;

bool readBlock(LogicalIODevice& volume, std::vector<unsigned char>& block, unsigned short blockSize,
               unsigned long long lba)
{
    block.assign(blockSize, 0);
    LogicalIOCommand read(false, block.data(), blockSize, blockSize, lba);
    return read(volume);
}

// A block written and read back: the volume's taking the write is not
// the evidence, the block it then holds is.
bool writeBlock(LogicalIODevice& volume, std::vector<unsigned char>& block, unsigned short blockSize,
                unsigned long long lba)
{
    LogicalIOCommand write(true, block.data(), blockSize, blockSize, lba);
    if (!write(volume))
        return false;
    std::vector<unsigned char> held;
    return readBlock(volume, held, blockSize, lba) && held == block;
}

// The volume's own block count (not the member drives' total, which
// counts mirror copies and parity): 0 when it is not known, so that no
// partition-table block is trusted.
unsigned long long volumeBlocksOf(const Schema::LogicalDrive& drive)
{
    return drive.getQWordValueFor(Interface::StorageMod::LogicalDrive::ATTR_NAME_USEABLE_BLOCKS);
}

bool sameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Whether the volume the drive's block handle reaches is this logical
// drive: its identification page, read through the very handle the blocks
// are written through, names the drive's volume identifier. A handle kept
// from an earlier discovery may name another volume by now, and the
// drive's command handle may not be the block handle; nothing is written
// to a volume that does not prove to be this one.
bool volumeIsThisDrive(Schema::LogicalDrive& drive)
{
    const std::string expected =
        drive.getValueFor(Interface::StorageMod::LogicalDrive::ATTR_NAME_VOLUME_UNIQUE_IDENTIFIER);
    if (expected.empty())
        return false;
    _VolumeIdentifier identifier;
    std::memset(&identifier, 0, sizeof identifier);
    VolumeIdentification query(identifier);
    // The drive's own command path while it is the block handle; another
    // command handle is not the volume written, so the page is read through
    // the block handle itself.
    const std::string blockHandle = static_cast<const ConcreteLogicalIODevice&>(drive).handle();
    if (blockHandle == static_cast<const ConcreteSCSIDevice&>(drive).handle()) {
        SCSIDevice& scsi = drive;
        if (!query(scsi))
            return false;
    } else {
        ConcreteSCSIDevice volume(blockHandle);
        if (!query(volume))
            return false;
    }
    return sameText(Conversion::arrayToString(identifier.naa, 16, ""), expected);
}

}  // namespace

bool LogicalDrive::HasMBROn(LogicalIODevice& volume, unsigned short blockSize)
{
    std::vector<unsigned char> block;
    return blockSize >= MBR_SIGNATURE_AT + 2 && readBlock(volume, block, blockSize, 0) &&
           block[MBR_SIGNATURE_AT] == 0x55 && block[MBR_SIGNATURE_AT + 1] == 0xAA;
}

bool LogicalDrive::ReplaceBootSignatureOn(LogicalIODevice& volume, unsigned short blockSize, unsigned char from0,
                                          unsigned char from1, unsigned char to0, unsigned char to1)
{
    std::vector<unsigned char> block;
    if (blockSize < MBR_SIGNATURE_AT + 2 || !readBlock(volume, block, blockSize, 0))
        return false;
    if (block[MBR_SIGNATURE_AT] != from0 || block[MBR_SIGNATURE_AT + 1] != from1)
        return true;
    block[MBR_SIGNATURE_AT] = to0;
    block[MBR_SIGNATURE_AT + 1] = to1;
    return writeBlock(volume, block, blockSize, 0);
}

bool LogicalDrive::isValidGPTHeader(const unsigned char* block, unsigned short blockSize, unsigned long long lba,
                                    unsigned long long totalBlocks, unsigned long long& backupLba)
{
    backupLba = 0;
    if (!block || blockSize < 92 || std::memcmp(block, "EFI PART", 8) != 0)
        return false;
    // GPT header fields: header size, its CRC, this header's LBA, the other
    // header's LBA.
    const Common::ReplyReader gpt(block, blockSize);
    const unsigned int headerSize = gpt.u32(GPT_HEADER_SIZE);
    if (headerSize < 92 || headerSize > blockSize)
        return false;
    std::vector<unsigned char> header(block, block + headerSize);
    std::memset(header.data() + GPT_HEADER_CRC, 0, 4);
    const unsigned int crc = static_cast<unsigned int>(crc32(0L, header.data(), headerSize));
    if (crc != gpt.u32(GPT_HEADER_CRC))
        return false;
    if (gpt.u64(GPT_MY_LBA) != lba)
        return false;
    backupLba = gpt.u64(GPT_ALTERNATE_LBA);
    return backupLba < totalBlocks;
}

bool LogicalDrive::ClearGPTOn(LogicalIODevice& volume, unsigned short blockSize, unsigned long long totalBlocks,
                              bool zero)
{
    std::vector<unsigned char> block;
    unsigned long long backup = 0;
    if (!readBlock(volume, block, blockSize, 1))
        return false;
    if (!isValidGPTHeader(block.data(), blockSize, 1, totalBlocks, backup))
        return true;
    if (zero)
        std::fill(block.begin(), block.end(), 0);
    else
        std::memcpy(block.data(), "DEADDEAD", 8);
    if (!writeBlock(volume, block, blockSize, 1))
        return false;
    unsigned long long ignored = 0;
    if (backup == 0 || backup == 1)
        return true;
    if (!readBlock(volume, block, blockSize, backup))
        return false;
    if (!isValidGPTHeader(block.data(), blockSize, backup, totalBlocks, ignored))
        return true;
    if (zero)
        std::fill(block.begin(), block.end(), 0);
    else
        std::memcpy(block.data(), "DEADDEAD", 8);
    return writeBlock(volume, block, blockSize, backup);
}

bool LogicalDrive::HasMBR(Schema::LogicalDrive& drive)
{
    return HasMBROn(drive, drive.logicalDriveBlockSize());
}

namespace {

LogicalDrive::VolumeWrite Outcome(bool verified, bool done)
{
    if (!verified)
        return LogicalDrive::VOLUME_WRITE_SKIPPED;
    return done ? LogicalDrive::VOLUME_WRITTEN : LogicalDrive::VOLUME_WRITE_FAILED;
}

}  // namespace

LogicalDrive::VolumeWrite LogicalDrive::DeleteMBR(Schema::LogicalDrive& drive)
{
    const bool verified = volumeIsThisDrive(drive);
    return Outcome(verified, verified && ReplaceBootSignatureOn(drive, drive.logicalDriveBlockSize(), 0x55, 0xAA,
                                                                0xDE, 0xAD));
}

LogicalDrive::VolumeWrite LogicalDrive::RestoreMBR(Schema::LogicalDrive& drive)
{
    const bool verified = volumeIsThisDrive(drive);
    return Outcome(verified, verified && ReplaceBootSignatureOn(drive, drive.logicalDriveBlockSize(), 0xDE, 0xAD,
                                                                0x55, 0xAA));
}

LogicalDrive::VolumeWrite LogicalDrive::DeleteGPT(Schema::LogicalDrive& drive)
{
    const bool verified = volumeIsThisDrive(drive);
    return Outcome(verified,
                   verified && ClearGPTOn(drive, drive.logicalDriveBlockSize(), volumeBlocksOf(drive), false));
}

void LogicalDrive::ZeroGPT(Common::shared_ptr<Core::Device> root, unsigned short logicalDriveNumber,
                           const Common::copy_ptr<_LOGICAL_DRIVE_CONFIG>&)
{
    if (!root)
        return;
    Core::DeviceFinder finder(root);
    finder.AddAttribute(Common::pair<std::string, Core::AttributeValue>(
        Interface::VORNMod::Device::ATTR_NAME_TYPE,
        Core::AttributeValue(std::string(Interface::StorageMod::LogicalDrive::ATTR_VALUE_TYPE_LOGICAL_DRIVE))));
    finder.AddAttribute(
        Common::pair<std::string, Core::AttributeValue>(Interface::StorageMod::LogicalDrive::ATTR_NAME_DRIVE_NUMBER,
                                                        Core::AttributeValue(std::to_string(logicalDriveNumber))));
    Common::list<Common::shared_ptr<Core::Device> > found;
    finder.find(found, static_cast<Core::DeviceFinder::EnDirection>(2));
    // The number names one logical drive only below one controller: with
    // several matches (a root above two controllers) nothing is written.
    Schema::LogicalDrive* only = nullptr;
    for (Common::list<Common::shared_ptr<Core::Device> >::iterator it = found.begin(); it != found.end(); ++it) {
        Schema::LogicalDrive* drive = dynamic_cast<Schema::LogicalDrive*>(it->get());
        if (!drive)
            continue;
        if (only)
            return;
        only = drive;
    }
    if (only && volumeIsThisDrive(*only))
        ClearGPTOn(*only, only->logicalDriveBlockSize(), volumeBlocksOf(*only), true);
}

}  // namespace Schema
